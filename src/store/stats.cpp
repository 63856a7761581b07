#include "store/stats.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/recording_kind.h"

namespace murmelo::store {
namespace {

constexpr const char* kStatisticsRows =
    "SELECT created,kind,text,seconds,fixes,category FROM history";
constexpr std::int64_t kWeekMs = 7 * kDayMs;

// The sums over all rows; everything else derives from them.
struct Totals {
  std::int64_t words = 0;
  std::int64_t week = 0;
  std::int64_t count = 0;
  std::int64_t meetings = 0;
  std::int64_t fixes = 0;
  double dictation_seconds = 0;      // S
  std::int64_t dictation_words = 0;  // W
  std::map<std::string, std::int64_t> categories;
  std::unordered_map<std::int64_t, std::int64_t> words_by_day;  // every active day has an entry
};

std::int64_t day_of(std::int64_t ms) {
  return ms / kDayMs;
}

bool is_ascii_space(unsigned char c) {
  return c == ' ' || static_cast<unsigned char>(c - '\t') < 5;  // tab to carriage return
}

// The first bytes of the white-space characters beyond ASCII.
bool may_start_wide_space(unsigned char c) {
  return c == 0xC2 || static_cast<unsigned char>(c - 0xE1) < 3;
}

// The length in bytes of the Unicode white-space character that starts at `p`, or 0. These are
// the 25 code points of the White_Space property: tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. A test holds this to
// text::is_white_space.
std::size_t space_length(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  if (c < 0x80) return is_ascii_space(c) ? 1 : 0;
  if (c == 0xC2) return left >= 2 && (p[1] == 0x85 || p[1] == 0xA0) ? 2 : 0;
  if (c < 0xE1 || c > 0xE3 || left < 3) return 0;
  const unsigned char b = p[1];
  const unsigned char d = p[2];
  if (c == 0xE1) return b == 0x9A && d == 0x80 ? 3 : 0;  // U+1680
  if (c == 0xE3) return b == 0x80 && d == 0x80 ? 3 : 0;  // U+3000
  if (b == 0x80) {
    return (d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF ? 3 : 0;
  }
  return b == 0x81 && d == 0x9F ? 3 : 0;  // U+205F
}

Result<Totals> read_totals(Database& db, std::int64_t now) {
  Statement& rows = *MURMELO_TRY(db.prepare(kStatisticsRows));
  Totals totals;
  while (MURMELO_TRY(rows.step())) {
    const std::int64_t created = rows.column_int(0);
    const std::string kind = rows.column_text(1);
    const std::int64_t words = word_count(rows.column_text(2));

    ++totals.count;
    totals.words += words;
    totals.words_by_day[day_of(created)] += words;
    // Compared this way round, a row from any time (even the earliest a 64-bit number can say)
    // cannot overflow the subtraction.
    if (created > now - kWeekMs) totals.week += words;
    totals.fixes += rows.column_int(4);
    if (kind == to_string(RecordingKind::kDictation)) {
      totals.dictation_seconds += rows.column_double(3);
      totals.dictation_words += words;
      std::string category = rows.column_text(5);
      ++totals.categories[category.empty() ? "other" : std::move(category)];
    } else {
      ++totals.meetings;
    }
  }
  return totals;
}

// Consecutive active days ending today, or ending yesterday when today has no row yet.
std::int64_t current_streak(const std::unordered_map<std::int64_t, std::int64_t>& days,
                            std::int64_t today) {
  std::int64_t day = days.contains(today) ? today : today - 1;
  std::int64_t streak = 0;
  while (days.contains(day)) {
    ++streak;
    --day;
  }
  return streak;
}

std::int64_t longest_streak(const std::unordered_map<std::int64_t, std::int64_t>& days) {
  std::vector<std::int64_t> active;
  active.reserve(days.size());
  for (const auto& [day, words] : days) active.push_back(day);
  std::sort(active.begin(), active.end());
  std::int64_t longest = 0;
  std::int64_t run = 0;
  for (std::size_t i = 0; i < active.size(); ++i) {
    run = (i > 0 && active[i] == active[i - 1] + 1) ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace

std::int64_t word_count(std::string_view utf8) {
  // The same words as text::words, counted without decoding characters: statistics count every
  // word of the history on each request.
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  if (size == 0) return 0;
  if (std::none_of(p, p + size, may_start_wide_space)) {
    // Only ASCII white space can occur: a word starts wherever a non-space follows a space. No
    // iteration depends on the one before, so the compiler can process many bytes at once.
    std::int64_t count = is_ascii_space(p[0]) ? 0 : 1;
    for (std::size_t i = 1; i < size; ++i) {
      count += static_cast<int>(is_ascii_space(p[i - 1])) & static_cast<int>(!is_ascii_space(p[i]));
    }
    return count;
  }
  std::int64_t count = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < size;) {
    const std::size_t length = space_length(p + i, size - i);
    const bool word = length == 0;
    i += word ? 1 : length;  // any other byte, alone or inside a character, belongs to a word
    count += word && !in_word ? 1 : 0;
    in_word = word;
  }
  return count;
}

JsonResult stats(Guarded<Database>& db, const Clock& clock) {
  const std::int64_t now = clock.now_ms();
  const Totals totals = MURMELO_TRY(db.with([&](Database& d) { return read_totals(d, now); }));
  const std::int64_t today = day_of(now);

  const double s = totals.dictation_seconds;
  // std::round takes halves away from zero; the results stay doubles so they print as 12.0.
  const double minutes = std::round(s / 60.0);
  const double wpm =
      s > 30.0 ? std::round(static_cast<double>(totals.dictation_words) / (s / 60.0)) : 0.0;

  json heat = json::array();
  for (std::int64_t day = today - (kHeatDays - 1); day <= today; ++day) {
    const auto found = totals.words_by_day.find(day);
    heat.push_back(found != totals.words_by_day.end() ? found->second : 0);
  }

  json categories = json::object();
  for (const auto& [name, count] : totals.categories) categories[name] = count;

  return json{
      {"words", totals.words},
      {"week", totals.week},
      {"minutes", minutes},
      {"wpm", wpm},
      {"streak", current_streak(totals.words_by_day, today)},
      {"longest", longest_streak(totals.words_by_day)},
      {"count", totals.count},
      {"meetings", totals.meetings},
      {"fixes", totals.fixes},
      {"categories", std::move(categories)},
      {"heat", std::move(heat)},
      {"today", today},
  };
}

}  // namespace murmelo::store
