/*
 * Tests the history store and the history commands on the HistoryDb fixture's database, fake clock
 * and data folder. Entries are added through add_history_entry, which stores nothing for blank
 * text or when keeping is off, and through add_failed_history_entry, which always stores a row.
 * The tests then read entries back by id, through query_history, or as JSON from the history
 * command. Further tests cover per-column updates, filters combined with newest-first order and
 * the 300-row cap, and the dropping of rows with unexpected types. They also check that SQLite
 * error text is passed through, and how deleting, clearing, grouping and liking treat rows,
 * recordings and the group list.
 */
#include "store/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "history_db.h"
#include "store/history_commands.h"

namespace murmelo::testing {
namespace {

using store::HistoryItem;

// Every helper moves the fake clock one second after adding a row, so created times are distinct
// and newest-first order is deterministic.
class HistoryTest : public HistoryDb {
 protected:
  // Adds a dictation at the current fake time and moves the clock on, so rows have distinct times.
  std::int64_t add(std::string_view text, std::string_view kind = "dictation") {
    // raw is set to the same text and seconds to 1.0. If adding fails, the expectation records it
    // and 0 is returned.
    auto id = store::add_history_entry(db, clock, store::HistoryKeeping::kOn,
                                       {.kind = kind, .text = text, .raw = text, .seconds = 1.0});
    EXPECT_TRUE(id.ok()) << id.error();
    clock.advance(Millis(1000));
    return id.value_or(0);
  }

  // No text is given: a failed entry stores only the recording's metadata.
  std::int64_t add_failed() {
    auto id = store::add_failed_history_entry(db, clock, {.kind = "dictation", .seconds = 3.0});
    EXPECT_TRUE(id.ok()) << id.error();
    clock.advance(Millis(1000));
    return id.value_or(0);
  }

  // On a lookup error or a missing row, the expectation fails and a default HistoryItem is
  // returned. Callers can then compare it without dereferencing an empty optional.
  HistoryItem entry(std::int64_t id) {
    auto found = store::history_entry(db, id);
    EXPECT_TRUE(found.ok()) << found.error();
    EXPECT_TRUE(found.ok() && found->has_value()) << "no row " << id;
    return found.ok() && found->has_value() ? **found : HistoryItem{};
  }

  // The ids that the history command returns, in its order.
  std::vector<std::int64_t> history_ids(const store::HistoryArgs& args) {
    // Each element of the command's JSON result is an object whose "id" is read, keeping the
    // command's order.
    auto result = store::history(db, args);
    EXPECT_TRUE(result.ok()) << result.error();
    std::vector<std::int64_t> ids;
    if (result.ok()) {
      for (const auto& item : *result) ids.push_back(item.at("id").get<std::int64_t>());
    }
    return ids;
  }
};

TEST_F(HistoryTest, AddedEntryReadsBackWithEveryField) {
  const std::int64_t created = clock.now_ms();
  auto id = store::add_history_entry(db, clock, store::HistoryKeeping::kOn,
                                     {.kind = "transform",
                                      .text = "Hello, world!",
                                      .raw = "hello world",
                                      .app = "Mail",
                                      .category = "email",
                                      .seconds = 2.25});
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_GT(*id, 0);

  // category and fixes are stored but not part of HistoryItem, so they are read with SQL below.
  EXPECT_EQ(entry(*id), (HistoryItem{.id = *id,
                                     .created = created,
                                     .kind = "transform",
                                     .text = "Hello, world!",
                                     .raw = "hello world",
                                     .app = "Mail",
                                     .seconds = 2.25}));
  // The columns the pages do not see.
  EXPECT_EQ(scalar("SELECT category||'|'||fixes FROM history"), "email|2");
}

// The keys follow member declaration order, and the group member appears as "group" even though
// the column is grp.
TEST(HistoryItemTest, ConvertsToTheJsonThePagesReadInMemberOrder) {
  const HistoryItem item{.id = 7,
                         .created = 1'700'000'000'123,
                         .kind = "meeting",
                         .text = "Notes",
                         .raw = "notes",
                         .app = "Teams",
                         .seconds = 61.5,
                         .summary = "Short",
                         .liked = true,
                         .group = "Work",
                         .audio = true,
                         .failed = false};
  EXPECT_EQ(json(item).dump(),
            R"({"id":7,"created":1700000000123,"kind":"meeting","text":"Notes","raw":"notes",)"
            R"("app":"Teams","seconds":61.5,"summary":"Short","liked":true,"group":"Work",)"
            R"("audio":true,"failed":false})");
}

// Blank means empty or only whitespace, including Unicode spaces such as no-break, em, ideographic
// and line separator. Both blank text and keeping off return ok with id 0, so "not stored" is not
// an error.
TEST_F(HistoryTest, NothingIsStoredForBlankTextOrWhenHistoryIsOff) {
  struct Case {
    const char* name;
    store::HistoryKeeping keeping;
    const char* text;
  };
  const Case cases[] = {
      {"empty", store::HistoryKeeping::kOn, ""},
      {"ASCII spaces and line breaks", store::HistoryKeeping::kOn, " \t\r\n "},
      {"Unicode white space only", store::HistoryKeeping::kOn, "\u00a0\u2003\u3000\u2028"},
      {"history off", store::HistoryKeeping::kOff, "Real words."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = store::add_history_entry(db, clock, c.keeping,
                                       {.kind = "dictation", .text = c.text, .raw = "said"});
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(*id, 0);
  }
  EXPECT_EQ(row_count(), 0);

  // A failed recording is stored anyway: the row is how the user retries it.
  auto failed = store::add_failed_history_entry(
      db, clock, {.kind = "meeting", .app = "Zoom", .category = "work", .seconds = 12.0});
  ASSERT_TRUE(failed.ok()) << failed.error();
  // created equals clock.now_ms() because add_failed_history_entry is called directly here and the
  // clock is not advanced afterwards. text stays empty and failed is true.
  EXPECT_EQ(entry(*failed), (HistoryItem{.id = *failed,
                                         .created = clock.now_ms(),
                                         .kind = "meeting",
                                         .app = "Zoom",
                                         .seconds = 12.0,
                                         .failed = true}));
  EXPECT_EQ(scalar("SELECT category||'|'||fixes FROM history"), "work|0");
}

// A missing id is ok with an empty optional, not an error.
TEST_F(HistoryTest, EntryByIdOfAMissingRowIsNothing) {
  auto found = store::history_entry(db, 42);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_FALSE(found->has_value());
}

// A second row is checked before and after, to prove that each update is keyed by id only.
// set_history_transcribed also clears the failed flag.
TEST_F(HistoryTest, RowUpdatesChangeOnlyTheirColumn) {
  const std::int64_t id = add_failed();
  const std::int64_t other = add("Untouched.");
  const HistoryItem other_before = entry(other);

  ASSERT_TRUE(store::set_history_summary(db, id, "Decisions were made.").ok());
  ASSERT_TRUE(store::set_history_audio(db, id, true).ok());
  ASSERT_TRUE(store::set_history_liked(db, id, true).ok());
  ASSERT_TRUE(store::set_history_group(db, id, "Calls").ok());
  ASSERT_TRUE(store::set_history_transcribed(db, id, "Call Anna at five.", "call anna at 5").ok());

  const HistoryItem item = entry(id);
  EXPECT_EQ(item.summary, "Decisions were made.");
  EXPECT_TRUE(item.audio);
  EXPECT_TRUE(item.liked);
  EXPECT_EQ(item.group, "Calls");
  EXPECT_EQ(item.text, "Call Anna at five.");
  EXPECT_EQ(item.raw, "call anna at 5");
  EXPECT_FALSE(item.failed);
  // The count is recomputed from the new texts: only "5" became "five.".
  EXPECT_EQ(scalar("SELECT fixes FROM history WHERE id=" + std::to_string(id)), "1");
  EXPECT_EQ(entry(other), other_before);

  ASSERT_TRUE(store::set_history_audio(db, id, false).ok());
  ASSERT_TRUE(store::set_history_liked(db, id, false).ok());
  EXPECT_FALSE(entry(id).audio);
  EXPECT_FALSE(entry(id).liked);
}

// The filters of the history command against one set of rows.
class HistoryFilterTest : public HistoryTest {
 protected:
  // An ASSERT in the base SetUp only returns from that SetUp, so HasFatalFailure stops here before
  // rows are added to a broken fixture.
  void SetUp() override {
    HistoryTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    growth = add("Growth was 15% this year.");
    people = add("About 150 people came.");
    snake = add("rename a_b to snake case", "transform");
    axb = add("Remember axb.");
    weekly = add("Weekly sync notes", "meeting");
    apples = add("Äpfel kaufen");
    failed = add_failed();
    ASSERT_TRUE(store::set_history_liked(db, snake, true).ok());
    ASSERT_TRUE(store::set_history_liked(db, people, true).ok());
    ASSERT_TRUE(store::set_history_group(db, snake, "Work").ok());
    ASSERT_TRUE(store::set_history_group(db, weekly, "Work").ok());
    ASSERT_TRUE(store::set_history_group(db, growth, "Numbers").ok());
  }

  // Ids of the rows added in SetUp, in order of creation, so later ids are newer.
  std::int64_t growth = 0, people = 0, snake = 0, axb = 0, weekly = 0, apples = 0, failed = 0;
};

// Case outcomes follow SQL LIKE. "15%" matches both "15% this" and "150 people", and "a_b" matches
// "axb" as well as "a_b". "äpfel" misses "Äpfel" because only ASCII case is folded. liked=false
// and empty strings mean no filter. "text and kind" keeps dictations containing 'a': apples
// (kaufen), axb, people (About) and growth.
TEST_F(HistoryFilterTest, FiltersCombineAndResultsAreNewestFirst) {
  struct Case {
    const char* name;
    store::HistoryArgs args;
    std::vector<std::int64_t> expected;
  };
  const std::vector<Case> cases = {
      {"no filter: every kind, failed rows too",
       {},
       {failed, apples, weekly, axb, snake, people, growth}},
      {"explicit empty filters match all",
       {.query = "", .kind = "", .liked = false, .group = ""},
       {failed, apples, weekly, axb, snake, people, growth}},
      {"plain text", {.query = "sync"}, {weekly}},
      {"ASCII letters ignore case", {.query = "WEEKLY"}, {weekly}},
      {"other letters do not", {.query = "äpfel"}, {}},
      {"percent is a wildcard", {.query = "15%"}, {people, growth}},
      {"underscore matches any one character", {.query = "a_b"}, {axb, snake}},
      {"kind", {.kind = "transform"}, {snake}},
      {"liked only", {.liked = true}, {snake, people}},
      {"group", {.group = "Work"}, {weekly, snake}},
      {"group and kind", {.kind = "meeting", .group = "Work"}, {weekly}},
      {"group and liked", {.liked = true, .group = "Work"}, {snake}},
      {"text and kind", {.query = "a", .kind = "dictation"}, {apples, axb, people, growth}},
      {"no match", {.query = "zebra"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(history_ids(c.args), c.expected);
  }
}

// The newest dictation is the failed row with no text, so failed rows are not skipped by
// query_history.
TEST_F(HistoryFilterTest, StoreQueryHonoursItsLimit) {
  auto newest = store::query_history(db, {.kind = "dictation", .limit = 1});
  ASSERT_TRUE(newest.ok()) << newest.error();
  ASSERT_EQ(newest->size(), 1u);  // how paste-last finds the newest dictation
  EXPECT_EQ(newest->front().id, failed);
}

// The 310 inserts run in one transaction. Rows 7, 57, ... 307 are failed entries. The expected
// list is the last 300 ids reversed, so failed rows count towards the cap too.
TEST_F(HistoryTest, HistoryReturnsThe300NewestRows) {
  exec("BEGIN");
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 310; ++i) ids.push_back(i % 50 == 7 ? add_failed() : add("Row."));
  exec("COMMIT");

  const std::vector<std::int64_t> expected(ids.rbegin(), ids.rbegin() + 300);
  EXPECT_EQ(history_ids({}), expected);
}

// Five bad rows: a blob text, liked stored as 'yes', seconds stored as 'long', a blob app, and
// text that is not UTF-8. Only the well-typed row is listed. Looking up good+1, the blob-text row,
// gives nothing rather than an error.
TEST_F(HistoryTest, RowsOfUnexpectedTypesAreLeftOut) {
  const std::int64_t good = add("Fine.");
  exec("INSERT INTO history(created,kind,text) VALUES(1,'dictation',X'48656C6C6F')");  // a blob
  exec("INSERT INTO history(created,kind,text,liked) VALUES(2,'dictation','x','yes')");
  exec("INSERT INTO history(created,kind,text,seconds) VALUES(3,'dictation','x','long')");
  exec("INSERT INTO history(created,kind,text,app) VALUES(4,'dictation','x',X'41')");
  // Text that is not UTF-8 cannot go to the pages as JSON.
  exec("INSERT INTO history(created,kind,text) VALUES(5,'dictation',CAST(X'FF' AS TEXT))");
  ASSERT_EQ(row_count(), 6);

  EXPECT_EQ(history_ids({}), std::vector<std::int64_t>{good});
  auto odd = store::history_entry(db, good + 1);
  ASSERT_TRUE(odd.ok()) << odd.error();
  EXPECT_FALSE(odd->has_value());
  // What the command returns can always be written out.
  EXPECT_NO_THROW((void)store::history(db, {})->dump());
}

// The SQLite message reaches the caller unchanged from the history and groups commands, from
// set_liked and from add_history_entry.
TEST_F(HistoryTest, DatabaseErrorsBecomeTheCommandsErrorText) {
  exec("DROP TABLE history");
  auto listed = store::history(db, {});
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "no such table: history");
  EXPECT_EQ(store::set_liked(db, 1, true).error(), "no such table: history");
  EXPECT_EQ(store::groups(db).error(), "no such table: history");
  auto added = store::add_history_entry(db, clock, store::HistoryKeeping::kOn,
                                        {.kind = "dictation", .text = "x"});
  EXPECT_EQ(added.error(), "no such table: history");
}

// On success the command returns JSON null. Only the deleted id's WAV is removed. Deleting a row
// without a recording, or an id already gone, is still ok.
TEST_F(HistoryTest, DeleteHistoryRemovesTheRowAndItsRecording) {
  const std::int64_t doomed = add("Delete me.");
  const std::int64_t kept = add("Keep me.");
  make_wav(doomed);
  make_wav(kept);

  auto result = store::delete_history(db, dir.path(), doomed);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->is_null());
  EXPECT_EQ(history_ids({}), std::vector<std::int64_t>{kept});
  EXPECT_FALSE(std::filesystem::exists(store::recording_path(dir.path(), doomed)));
  EXPECT_TRUE(std::filesystem::exists(store::recording_path(dir.path(), kept)));

  // A row without a recording (or an id already gone) is no error.
  EXPECT_TRUE(store::delete_history(db, dir.path(), kept).ok());
  EXPECT_TRUE(store::delete_history(db, dir.path(), kept).ok());
  EXPECT_EQ(row_count(), 0);
}

// When deleting the row fails, the recording file is left in place, so no row ends up without its
// audio.
TEST_F(HistoryTest, DeleteHistoryKeepsTheRecordingWhenTheRowStays) {
  const std::int64_t id = add("Still here.");
  make_wav(id);
  exec("DROP TABLE history");
  EXPECT_FALSE(store::delete_history(db, dir.path(), id).ok());
  EXPECT_TRUE(std::filesystem::exists(store::recording_path(dir.path(), id)));
}

// The recordings folder is removed as a whole. The pending folder beside it and the database file
// remain.
TEST_F(HistoryTest, ClearHistoryRemovesRowsAndRecordingsButNotThePendingQueue) {
  const std::int64_t ok = add("One.");
  const std::int64_t failed = add_failed();
  make_wav(ok);
  make_wav(failed);
  const auto pending = dir.path() / "pending";
  std::filesystem::create_directories(pending);
  write_file(pending / "17.raw", "samples");

  auto result = store::clear_history(db, dir.path());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->is_null());
  EXPECT_EQ(row_count(), 0);
  EXPECT_FALSE(std::filesystem::exists(recordings()));
  EXPECT_EQ(read_file(pending / "17.raw"), "samples");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / store::kDatabaseFileName));

  // Clearing again, with no recordings folder left, is no error either.
  EXPECT_TRUE(store::clear_history(db, dir.path()).ok());
}

// Trimming uses Unicode whitespace and happens before the cut, and the cut counts characters, not
// bytes. So 45 Cyrillic letters (90 bytes) keep 40 (80 bytes), and 41 four-byte emoji keep 160
// bytes. Leading spaces do not use up any of the 40.
TEST_F(HistoryTest, SetGroupTrimsAndKeepsTheFirst40Characters) {
  const std::string cyrillic45 =
      "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЬЮЯабвгдежзийклмно";  // 45 letters, 90 bytes
  ASSERT_EQ(text::char_count(cyrillic45), 45u);
  const std::string cyrillic40 = "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЬЮЯабвгдежзий";
  std::string emoji41;
  for (int i = 0; i < 41; ++i) emoji41 += "\U0001F600";
  struct Case {
    const char* name;
    std::string given;
    std::string stored;
  };
  const Case cases[] = {
      {"spaces around", "  Work  ", "Work"},
      {"Unicode white space around", "\u00a0\u3000Ideen\u2003\n", "Ideen"},
      {"inner spaces stay", " Q3  review ", "Q3  review"},
      {"45 Cyrillic characters", cyrillic45, cyrillic40},
      {"trimmed before the cut", "   " + cyrillic45, cyrillic40},
      {"41 four-byte characters", emoji41, emoji41.substr(0, 40 * 4)},
      {"exactly 40 ASCII", std::string(40, 'g'), std::string(40, 'g')},
      {"41 ASCII", std::string(41, 'g'), std::string(40, 'g')},
      {"only spaces ungroups", "   ", ""},
  };
  const std::int64_t id = add("Grouped.");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = store::set_group(db, id, c.given);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->is_null());
    EXPECT_EQ(entry(id).group, c.stored);
  }
}

// set_liked returns JSON null, and the liked filter follows each change.
TEST_F(HistoryTest, SetLikedCommand) {
  const std::int64_t id = add("Nice.");
  auto liked = store::set_liked(db, id, true);
  ASSERT_TRUE(liked.ok()) << liked.error();
  EXPECT_TRUE(liked->is_null());
  EXPECT_EQ(history_ids({.liked = true}), std::vector<std::int64_t>{id});
  ASSERT_TRUE(store::set_liked(db, id, false).ok());
  EXPECT_TRUE(history_ids({.liked = true}).empty());
}

// Each group is ordered by its newest row. Alpha's newest is row 4, Бета's is row 6 and Gamma's is
// row 5, giving Бета, Gamma, Alpha. Ungrouping row 6 leaves Бета's newest at row 2, so it moves to
// the end.
TEST_F(HistoryTest, GroupsListEachGroupOnceNewestFirst) {
  const std::int64_t a_old = add("1");
  const std::int64_t b_old = add("2");
  const std::int64_t none = add("3");
  const std::int64_t a_new = add("4");
  const std::int64_t c = add("5");
  const std::int64_t b_new = add("6");
  (void)none;
  ASSERT_TRUE(store::set_group(db, a_old, "Alpha").ok());
  ASSERT_TRUE(store::set_group(db, b_old, "Бета").ok());
  ASSERT_TRUE(store::set_group(db, a_new, "Alpha").ok());
  ASSERT_TRUE(store::set_group(db, c, "Gamma").ok());
  ASSERT_TRUE(store::set_group(db, b_new, "Бета").ok());

  auto listed = store::groups(db);
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(*listed, json::parse(R"(["Бета","Gamma","Alpha"])"));

  // Ungrouping the newest row of a group moves the group back.
  ASSERT_TRUE(store::set_group(db, b_new, "").ok());
  EXPECT_EQ(*store::groups(db), json::parse(R"(["Gamma","Alpha","Бета"])"));
}

}  // namespace
}  // namespace murmelo::testing
