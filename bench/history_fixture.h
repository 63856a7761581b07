#pragma once

// A history database that looks like two years of real use, for benchmarks of every area that reads
// history.sqlite. Header-only so each benchmark executable can include it without another library.
//
//   ScratchDataDir dir;
//   auto made = fill_history(dir.path(), {.rows = 100'000});
//
// The rows are deterministic for a given seed, so figures from different runs compare.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/result.h"
#include "store/database.h"
#include "store/history_schema.h"

namespace murmelo::bench {

// A fresh data folder under the system's temporary folder, removed with everything in it.
class ScratchDataDir {
 public:
  ScratchDataDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("murmelo-bench-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDataDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDataDir(const ScratchDataDir&) = delete;
  ScratchDataDir& operator=(const ScratchDataDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct HistoryFixtureOptions {
  std::size_t rows = 100'000;
  // The newest row is at most this old; the oldest about two years older.
  std::int64_t now_ms = 1'767'225'600'000;  // 2026-01-01
  std::uint32_t seed = 20'240'601;
  // Also writes a small WAV-sized file for every row whose audio flag is set.
  bool audio_files = false;
};

// What the generated database holds, so benchmarks can pick filters that match something.
struct HistoryFixtureInfo {
  std::size_t rows = 0;
  std::size_t liked = 0;
  std::size_t grouped = 0;
  std::size_t failed = 0;
  std::size_t with_audio = 0;
  std::size_t meetings = 0;
};

namespace fixture_detail {

// Everyday English and Bulgarian words (the default dictation languages), frequent words repeated
// so the distribution is skewed the way speech is.
inline constexpr std::array kWords = std::to_array<std::string_view>(
    {"the",       "the",         "the",        "and",       "and",
     "to",        "to",          "of",         "a",         "a",
     "I",         "I",           "you",        "you",       "it",
     "is",        "is",          "that",       "in",        "we",
     "for",       "on",          "with",       "this",      "be",
     "have",      "not",         "are",        "can",       "will",
     "just",      "so",          "please",     "send",      "meeting",
     "tomorrow",  "today",       "morning",    "afternoon", "report",
     "draft",     "email",       "budget",     "customer",  "invoice",
     "project",   "deadline",    "review",     "thanks",    "thank",
     "team",      "update",      "call",       "schedule",  "Monday",
     "Tuesday",   "Friday",      "next",       "week",      "month",
     "quarter",   "numbers",     "figures",    "slides",    "presentation",
     "agenda",    "notes",       "summary",    "question",  "answer",
     "idea",      "plan",        "design",     "release",   "version",
     "bug",       "fix",         "feature",    "server",    "database",
     "backup",    "password",    "account",    "order",     "delivery",
     "shipment",  "price",       "discount",   "contract",  "lawyer",
     "doctor",    "appointment", "dinner",     "lunch",     "coffee",
     "kids",      "school",      "weekend",    "holiday",   "flight",
     "hotel",     "booking",     "ticket",     "weather",   "rain",
     "sunny",     "remind",      "me",         "buy",       "milk",
     "bread",     "eggs",        "groceries",  "call",      "mom",
     "dad",       "birthday",    "gift",       "party",     "really",
     "maybe",     "probably",    "definitely", "about",     "around",
     "after",     "before",      "because",    "however",   "also",
     "still",     "already",     "almost",     "exactly",   "approximately",
     "percent",   "twenty",      "fifteen",    "hundred",   "thousand",
     "first",     "second",      "third",      "last",      "new",
     "old",       "big",         "small",      "quick",     "important",
     "urgent",    "optional",    "great",      "good",      "fine",
     "okay",      "sure",        "right",      "wrong",     "здравей",
     "благодаря", "утре",        "днес",       "среща",     "проект",
     "доклад",    "имейл",       "клиент",     "бюджет",    "моля",
     "изпрати",   "седмица",     "месец",      "въпрос",    "отговор",
     "идея",      "план",        "екипът",     "обаждане",  "вечеря",
     "обяд",      "кафе",        "деца",       "училище",   "почивка",
     "полет",     "хотел",       "билет",      "време",     "дъжд",
     "да",        "не",          "и",          "в",         "на",
     "за",        "с",           "от",         "че",        "как",
     "защо",      "кога",        "много",      "малко",     "добре"});

inline constexpr std::array<std::string_view, 9> kApps = {"Outlook",
                                                          "Slack",
                                                          "Microsoft Word",
                                                          "Google Chrome",
                                                          "Visual Studio Code",
                                                          "Microsoft Teams",
                                                          "Notepad",
                                                          "WhatsApp",
                                                          ""};
inline constexpr std::array<std::string_view, 9> kCategories = {
    "email", "work", "documents", "other", "other", "work", "documents", "personal", "other"};
inline constexpr std::array<std::string_view, 8> kGroups = {
    "Work", "Ideas", "Shopping", "Clients", "Книга", "Travel 2025", "Drafts", "Q3 review"};

struct Dictated {
  std::string raw;   // as recognized: lower case, no punctuation
  std::string text;  // after processing: sentences, punctuation, a few words changed or dropped
  int fixes = 0;     // words that differ between the two
};

inline Dictated dictate(std::mt19937& rng, int word_count) {
  std::uniform_int_distribution<std::size_t> pick(0, kWords.size() - 1);
  std::uniform_int_distribution<int> roll(0, 99);
  Dictated out;
  bool sentence_start = true;
  for (int i = 0; i < word_count; ++i) {
    const std::string_view said = kWords[pick(rng)];
    if (!out.raw.empty()) out.raw += ' ';
    out.raw += said;
    const int r = roll(rng);
    if (r < 3) {  // a filler or repeated word that processing removed
      ++out.fixes;
      continue;
    }
    std::string word(r < 8 ? kWords[pick(rng)] : said);  // a word processing replaced
    if (r < 8) ++out.fixes;
    if (sentence_start && word[0] >= 'a' && word[0] <= 'z') {
      word[0] = static_cast<char>(word[0] - 'a' + 'A');
      ++out.fixes;
    }
    sentence_start = false;
    if (!out.text.empty()) out.text += ' ';
    out.text += word;
    if (r >= 90 || i + 1 == word_count) {
      out.text += r >= 97 ? '?' : '.';
      sentence_start = true;
      ++out.fixes;
    } else if (r >= 84) {
      out.text += ',';
      ++out.fixes;
    }
  }
  return out;
}

}  // namespace fixture_detail

// Fills data_dir/history.sqlite (created with the program's schema if absent) with generated rows.
inline Result<HistoryFixtureInfo> fill_history(const std::filesystem::path& data_dir,
                                               const HistoryFixtureOptions& options = {}) {
  using namespace fixture_detail;
  std::error_code error;
  std::filesystem::create_directories(data_dir / store::kRecordingsFolder, error);
  if (error) return fail(error.message());
  auto opened = store::Database::open(data_dir / store::kDatabaseFileName);
  if (!opened.ok()) return fail(opened.error());
  store::Database& db = opened.value();
  if (auto schema = store::prepare_schema(db); !schema.ok()) return fail(schema.error());

  constexpr std::int64_t kDayMs = 86'400'000;
  constexpr std::int64_t kSpanMs = 730 * kDayMs;
  std::mt19937 rng(options.seed);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  std::uniform_int_distribution<std::size_t> app_pick(0, kApps.size() - 1);
  std::uniform_int_distribution<std::size_t> group_pick(0, kGroups.size() - 1);
  std::lognormal_distribution<double> dictation_words(2.8, 0.7);  // median about 16 words

  if (auto begun = db.exec("BEGIN"); !begun.ok()) return fail(begun.error());
  auto insert = db.prepare(
      "INSERT INTO "
      "history(created,kind,text,raw,app,category,fixes,seconds,summary,liked,grp,audio,"
      "failed) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)");
  if (!insert.ok()) return fail(insert.error());

  // Use grows over time: squaring a uniform value puts more rows in recent months. The program adds
  // rows as they happen, so ids rise with the creation time and the table's order on disk follows
  // it; inserting in time order keeps that layout, which decides how fast newest-first reads are.
  std::vector<std::int64_t> times(options.rows);
  for (auto& created : times) {
    const double recency = chance(rng);
    created = options.now_ms -
              static_cast<std::int64_t>(recency * recency * static_cast<double>(kSpanMs));
  }
  std::sort(times.begin(), times.end());

  HistoryFixtureInfo info;
  for (const std::int64_t created : times) {
    const double kind_roll = chance(rng);
    const std::string_view kind =
        kind_roll < 0.02 ? "meeting" : (kind_roll < 0.12 ? "transform" : "dictation");
    const bool failed = chance(rng) < 0.01;
    const std::size_t app = app_pick(rng);

    int words = std::clamp(static_cast<int>(dictation_words(rng)), 1, 400);
    if (kind == "meeting") words = 200 + static_cast<int>(chance(rng) * 1000);
    if (kind == "transform") words = std::clamp(words * 2, 5, 300);

    Dictated words_of{};
    std::string summary;
    if (!failed) {
      words_of = dictate(rng, words);
      if (kind == "meeting") summary = dictate(rng, 60).text;
    }
    const double seconds = failed ? 2.0 + chance(rng) * 30.0 : words / 2.4;
    const bool liked = !failed && chance(rng) < 0.05;
    const std::string_view group = chance(rng) < 0.08 ? kGroups[group_pick(rng)] : "";
    // The program keeps audio for 30 days after success, and for failed rows until they are
    // retried.
    const bool recent = options.now_ms - created < 30 * kDayMs;
    const bool audio = failed || (recent && chance(rng) < 0.7);

    auto& stmt = *insert.value();
    stmt.bind(1, created)
        .bind(2, kind)
        .bind(3, words_of.text)
        .bind(4, words_of.raw)
        .bind(5, kApps[app])
        .bind(6, kCategories[app])
        .bind(7, words_of.fixes)
        .bind(8, seconds)
        .bind(9, summary)
        .bind(10, liked ? 1 : 0)
        .bind(11, group)
        .bind(12, audio ? 1 : 0)
        .bind(13, failed ? 1 : 0);
    if (auto done = stmt.run(); !done.ok()) {
      (void)db.exec("ROLLBACK");
      return fail(done.error());
    }
    stmt.reset();
    if (audio && options.audio_files) {
      std::ofstream(store::recording_path(data_dir, db.last_insert_rowid()), std::ios::binary)
          << std::string(44, '\0');
    }

    ++info.rows;
    info.liked += liked ? 1 : 0;
    info.grouped += group.empty() ? 0 : 1;
    info.failed += failed ? 1 : 0;
    info.with_audio += audio ? 1 : 0;
    info.meetings += kind == "meeting" ? 1 : 0;
  }
  if (auto committed = db.exec("COMMIT"); !committed.ok()) return fail(committed.error());
  return info;
}

}  // namespace murmelo::bench
