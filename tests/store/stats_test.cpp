#include "store/stats.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/text.h"
#include "store/history_schema.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace murmelo::store {
namespace {

using murmelo::testing::FakeClock;
using murmelo::testing::TempDir;

// 2025-03-10 00:30 UTC: half an hour into a UTC day, so a row 40 minutes ago was yesterday.
constexpr std::int64_t kToday = 20'157;
constexpr std::int64_t kNow = kToday * kDayMs + 30 * 60'000;

struct Row {
  std::int64_t created;
  std::string kind = "dictation";
  std::string text = {};
  double seconds = 0;
  std::int64_t fixes = 0;
  std::string category = {};
  bool failed = false;
};

class StatsTest : public ::testing::Test {
 protected:
  StatsTest() {
    auto db = Database::open(dir_ / kDatabaseFileName);
    EXPECT_TRUE(db.ok()) << db.error();
    // A test needs no durability, and syncing costs tens of milliseconds per statement here.
    EXPECT_TRUE(db->exec("PRAGMA synchronous=OFF").ok());
    EXPECT_TRUE(prepare_schema(*db).ok());
    db_.set(std::move(db).value());
  }

  void add(const Row& row) {
    db_.with([&](Database& d) {
      auto stmt = d.prepare(
          "INSERT INTO history(created,kind,text,seconds,fixes,category,failed) "
          "VALUES(?1,?2,?3,?4,?5,?6,?7)");
      ASSERT_TRUE(stmt.ok()) << stmt.error();
      (*stmt)
          ->bind(1, row.created)
          .bind(2, row.kind)
          .bind(3, row.text)
          .bind(4, row.seconds)
          .bind(5, row.fixes)
          .bind(6, row.category)
          .bind(7, row.failed ? 1 : 0);
      ASSERT_TRUE((*stmt)->run().ok());
    });
  }

  void clear() {
    db_.with([](Database& d) { ASSERT_TRUE(d.exec("DELETE FROM history").ok()); });
  }

  json compute() {
    auto result = stats(db_, clock_);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : json();
  }

  TempDir dir_;
  Guarded<Database> db_;
  FakeClock clock_{kNow};
};

std::int64_t day_start(std::int64_t day) {
  return day * kDayMs;
}

TEST_F(StatsTest, EmptyHistory) {
  const json s = compute();
  EXPECT_EQ(s["words"], 0);
  EXPECT_EQ(s["week"], 0);
  EXPECT_EQ(s["streak"], 0);
  EXPECT_EQ(s["longest"], 0);
  EXPECT_EQ(s["count"], 0);
  EXPECT_EQ(s["meetings"], 0);
  EXPECT_EQ(s["fixes"], 0);
  EXPECT_EQ(s["today"], kToday);
  EXPECT_EQ(s["categories"], json::object());
  EXPECT_EQ(s["heat"], json(std::vector<int>(kHeatDays, 0)));
  EXPECT_EQ(s["minutes"].dump(), "0.0");
  EXPECT_EQ(s["wpm"].dump(), "0.0");
}

TEST_F(StatsTest, SmallHistoryAcrossAUtcMidnight) {
  // Today and the two days before: a streak of 3. Days -7 to -4: the longest run, 4 days.
  add({kNow - 20 * 60'000, "dictation", "one two three", 20, 1, "email"});  // today 00:10
  add({kNow - 40 * 60'000, "dictation", " four\u00a0 five ", 15, 2, ""});   // yesterday 23:50
  add({day_start(kToday - 2) + 1000, "transform", "rewrite this text please", 0, 3, "other"});
  add({day_start(kToday - 4) + 5, "dictation", "six", 4, 0, "work"});
  add({day_start(kToday - 5) + 7, "dictation", "", 9, 0, "email", /*failed=*/true});
  add({day_start(kToday - 6), "meeting", "a b c d e f g h i j", 600, 0, "other"});
  add({kNow - 7 * kDayMs, "dictation", "exactly a week", 10, 0, "email"});  // day -7, not this week
  add({day_start(kToday - 200), "dictation", std::string(37, 'x') + " y", 62, 4, "work"});

  const json s = compute();
  EXPECT_EQ(s["count"], 8);
  EXPECT_EQ(s["meetings"], 2);  // the transform and the meeting
  EXPECT_EQ(s["words"], 3 + 2 + 4 + 1 + 0 + 10 + 3 + 2);
  EXPECT_EQ(s["week"], 3 + 2 + 4 + 1 + 0 + 10);
  EXPECT_EQ(s["fixes"], 10);
  EXPECT_EQ(s["streak"], 3);
  EXPECT_EQ(s["longest"], 4);
  EXPECT_EQ(s["today"], kToday);
  EXPECT_EQ(s["categories"], json({{"email", 3}, {"other", 1}, {"work", 2}}));

  // Dictations: S = 20+15+4+9+10+62 = 120 s, W = 3+2+1+0+3+2 = 11: 2 minutes, 5.5 -> 6 words a
  // minute.
  EXPECT_EQ(s["minutes"].dump(), "2.0");
  EXPECT_EQ(s["wpm"].dump(), "6.0");

  const json& heat = s["heat"];
  ASSERT_EQ(heat.size(), static_cast<std::size_t>(kHeatDays));
  std::vector<int> expected(kHeatDays, 0);
  expected[181] = 3;   // today
  expected[180] = 2;   // yesterday, 40 minutes ago
  expected[179] = 4;   // the transform
  expected[177] = 1;   // day -4
  expected[175] = 10;  // the meeting
  expected[174] = 3;   // day -7; day -200 is outside
  EXPECT_EQ(heat, json(expected));
}

TEST_F(StatsTest, CreationTimesAtTheEndsOfTheRangeDoNotOverflow) {
  // Rows written by another program: one at the earliest instant a 64-bit time can say, one at
  // the latest.
  add({std::numeric_limits<std::int64_t>::min(), "dictation", "long ago", 1, 0, "email"});
  add({std::numeric_limits<std::int64_t>::max(), "dictation", "far off", 1, 0, "email"});
  add({kNow, "dictation", "now", 1, 0, "email"});
  const json s = compute();
  EXPECT_EQ(s["count"], 3);
  EXPECT_EQ(s["words"], 5);
  EXPECT_EQ(s["week"], 1 + 2);  // the row from the future has no age to fall outside the week
  EXPECT_EQ(s["streak"], 1);
}

TEST_F(StatsTest, StreakRule) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> days;  // relative to today
    int streak;
    int longest;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 0, 0},
      {"only today", {0}, 1, 1},
      {"yesterday and the day before", {-1, -2}, 2, 2},
      {"today and two days ago", {0, -2}, 1, 1},
      {"only two days ago", {-2}, 0, 1},
      {"a long run in the past", {-1, -10, -11, -12, -13, -14}, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    for (const std::int64_t day : c.days) {
      // Failed rows without a word make their day active; two rows on one day count once.
      add({day_start(kToday + day), "dictation", "", 1, 0, "", true});
      add({day_start(kToday + day) + kDayMs - 1, "meeting", "", 1, 0, "", true});
    }
    const json s = compute();
    EXPECT_EQ(s["streak"], c.streak);
    EXPECT_EQ(s["longest"], c.longest);
  }
}

TEST_F(StatsTest, MinutesAndWordsPerMinuteRounding) {
  struct Case {
    const char* name;
    double seconds;
    int words;
    const char* minutes;
    const char* wpm;
  };
  const std::vector<Case> cases = {
      {"30 seconds are too few for a rate", 30, 500, "1.0", "0.0"},
      {"just over 30 seconds", 30.5, 1, "1.0", "2.0"},   // 1.967
      {"half a minute rounds up", 90, 3, "2.0", "2.0"},  // 1.5 minutes, 2 wpm
      {"half a word rounds up", 120, 5, "2.0", "3.0"},   // 2.5 wpm
      {"just under half", 89.9, 10, "1.0", "7.0"},       // 1.498 minutes, 6.67 wpm
      {"twelve minutes", 720, 1446, "12.0", "121.0"},    // 120.5 wpm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    std::string text;
    for (int i = 0; i < c.words; ++i) text += "w ";
    add({kNow - 1000, "dictation", text, c.seconds});
    add({kNow - 2000, "meeting", "not part of the rate at all", 3600});
    const json s = compute();
    EXPECT_EQ(s["minutes"].dump(), c.minutes);
    EXPECT_EQ(s["wpm"].dump(), c.wpm);
  }
}

TEST(WordCount, CountsTheWordsThatTextSplittingGives) {
  const std::vector<std::string> texts = {
      "",
      "   ",
      "one",
      " two  words ",
      "tab\tnew\nline\rvertical\vfeed\f",
      "no\u00a0break\u2003em\u3000ideographic\u2028line\u0085next",
      "zero\u200bwidth is not a space",
      "здравей  свят",
      "bad \xff\xfe bytes\xc3",
      "\xe2\x80",  // cut-off sequence
  };
  for (const std::string& t : texts) {
    EXPECT_EQ(word_count(t), static_cast<std::int64_t>(text::words(t).size())) << t;
  }
  EXPECT_EQ(word_count("no\u00a0break\u2003em\u3000ideographic\u2028line\u0085next"), 6);
}

TEST(WordCount, EveryCodePointSplitsExactlyWhenItIsWhiteSpace) {
  // "a", the character, "b": two words exactly when the character is white space.
  char buffer[6] = {'a'};
  auto around = [&](char32_t c) {
    std::size_t n = 1;
    if (c < 0x80) {
      buffer[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
      buffer[n++] = static_cast<char>(0xC0 | (c >> 6));
      buffer[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      buffer[n++] = static_cast<char>(0xE0 | (c >> 12));
      buffer[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buffer[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      buffer[n++] = static_cast<char>(0xF0 | (c >> 18));
      buffer[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      buffer[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buffer[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    buffer[n++] = 'b';
    return std::string_view(buffer, n);
  };
  int spaces = 0;
  // Every character of the first plane, where all white space lies; a sample of the others.
  for (char32_t c = 1; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 61) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const bool space = text::is_white_space(c);
    spaces += space ? 1 : 0;
    if (word_count(around(c)) != (space ? 2 : 1)) {
      FAIL() << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
  }
  EXPECT_EQ(spaces, 25);
}

TEST_F(StatsTest, DatabaseErrorIsReturned) {
  db_.with([](Database& d) { ASSERT_TRUE(d.exec("DROP TABLE history").ok()); });
  auto result = stats(db_, clock_);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("no such table"), std::string::npos) << result.error();
}

}  // namespace
}  // namespace murmelo::store
