// Text search of the history: the search index narrows the rows, the LIKE still decides, so the
// answers are those of a plain scan with LIKE '%text%' whatever the text and whatever happened to
// the rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history_db.h"
#include "store/history.h"

namespace murmelo::testing {
namespace {

// Texts with mixed case, accents, other scripts, quotes and the LIKE wildcards themselves.
const std::vector<std::string> kTexts = {
    "Hello world, send the invoice.",
    "HELLO WORLD",
    "École d'été à Paris",
    "école",
    "Привет, мир",
    "привет",
    "Growth was 50% this year",
    "rename off_now to snake",
    "offXnow and oFf_NoW",
    "She said \"cross\" twice",
    "Ünïcödé ñ 日本語のテキスト",
    "ab",
    "a",
};

// Search texts: short ones (scanned), runs of three or more (through the index), wildcards.
const std::vector<std::string> kSearches = {
    "",
    "a",
    "ab",
    "é",
    "hello",
    "HELLO",
    "hello world",
    "ELLO W",
    "École",
    "école",
    "ÉCOLE",
    "cole",
    "été à",
    "привет",
    "ПРИВЕТ",
    "ривет, м",
    "50%",
    "50% t",
    "0%_th",
    "off_now",
    "OFF_NOW",
    "f_n",
    "ff_no",
    "%%%",
    "___",
    "_____",
    "%hello%",
    "hel%voi",
    "l%o%d",
    "\"cross\"",
    "d \"cr",
    "日本語",
    "本語",
    "ñ 日",
    "nowhere",
    "iller 1",
    "early",
    "EARLY",
    "r 12",
    "\"",
    "x\"y\"z",
    "NEAR(a b)",
    "hello OR a",
    "*",
    "ab*",
    "zebra crossing",
};

class HistorySearchTest : public HistoryDb {
 protected:
  std::int64_t add(std::string_view text) {
    auto id = store::add_history_entry(db, clock, store::HistoryKeeping::kOn,
                                       {.kind = "dictation", .text = text, .raw = text});
    EXPECT_TRUE(id.ok()) << id.error();
    clock.advance(Millis(1000));
    return id.value_or(0);
  }

  std::vector<std::int64_t> found(std::string_view search) {
    auto items = store::query_history(db, {.text = search});
    EXPECT_TRUE(items.ok()) << items.error();
    std::vector<std::int64_t> ids;
    if (items.ok()) {
      for (const auto& item : *items) ids.push_back(item.id);
    }
    return ids;
  }

  // The ids that `sql` with `value` as ?1 returns.
  std::vector<std::int64_t> ids_of(const char* sql, std::string_view value) {
    return db.with([&](store::Database& d) {
      std::vector<std::int64_t> ids;
      auto stmt = d.prepare(sql);
      EXPECT_TRUE(stmt.ok()) << stmt.error();
      if (!stmt.ok()) return ids;
      (*stmt)->bind(1, value);
      while ((*stmt)->step().value_or(false)) ids.push_back((*stmt)->column_int(0));
      (*stmt)->reset();
      return ids;
    });
  }

  // What a plain scan of the rows answers.
  std::vector<std::int64_t> scanned(std::string_view search) {
    return ids_of(
        "SELECT id FROM history WHERE ?1='' OR text LIKE '%'||?1||'%' ORDER BY created DESC "
        "LIMIT 300",
        search);
  }

  // The rows the index holds for a literal text of three or more characters, and the rows that
  // really contain it (ASCII case aside), both by id.
  std::vector<std::int64_t> indexed(std::string_view literal) {
    return ids_of(
        "SELECT rowid FROM history_search WHERE history_search MATCH '\"'||?1||'\"' ORDER BY rowid",
        literal);
  }
  std::vector<std::int64_t> containing(std::string_view literal) {
    return ids_of("SELECT id FROM history WHERE instr(lower(text), lower(?1)) ORDER BY id",
                  literal);
  }

  void expect_same_as_scan() {
    for (const auto& search : kSearches) {
      SCOPED_TRACE("search: " + search);
      EXPECT_EQ(found(search), scanned(search));
    }
  }
};

TEST_F(HistorySearchTest, AnswersAreThoseOfAScanForEverySearch) {
  for (const auto& text : kTexts) add(text);
  expect_same_as_scan();

  // A long history, older than the rows above, three rows to each time; "early" only in the
  // oldest rows, so the newest ones do not hold enough matches.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<6000) "
      "INSERT INTO history(created,kind,text) SELECT i/3,'dictation','filler '||i||"
      "CASE WHEN i<=900 THEN ' early' ELSE '' END FROM n");
  expect_same_as_scan();
  // The table is not answered by nothing: a few searches that must find rows.
  EXPECT_EQ(found("hello").size(), 2u);
  EXPECT_EQ(found("ff_no").size(), 2u);
  EXPECT_EQ(found("École").size(), 1u);
  EXPECT_EQ(found("ривет").size(), 2u);
  EXPECT_EQ(found("early").size(), 300u);
}

TEST_F(HistorySearchTest, IndexKeepsInStepWithInsertsUpdatesAndDeletes) {
  const std::int64_t first = add("alpha bravo");
  const std::int64_t second = add("Alpha charlie");
  auto failed = store::add_failed_history_entry(db, clock, {.kind = "dictation"});
  ASSERT_TRUE(failed.ok()) << failed.error();
  for (const auto& text : kTexts) add(text);

  ASSERT_TRUE(store::set_history_transcribed(db, *failed, "bravo delta", "bravo delta").ok());
  exec("UPDATE history SET text='charlie echo' WHERE id=" + std::to_string(first));
  ASSERT_TRUE(store::delete_history_entry(db, second).ok());
  // Changes to other columns leave the index as it is.
  ASSERT_TRUE(store::set_history_summary(db, *failed, "alpha").ok());

  for (const char* literal : {"alpha", "bravo", "charlie", "delta", "hello", "été"}) {
    SCOPED_TRACE(literal);
    EXPECT_EQ(indexed(literal), containing(literal));
  }
  EXPECT_EQ(indexed("charlie"), std::vector<std::int64_t>{first});
  expect_same_as_scan();

  ASSERT_TRUE(store::delete_all_history(db).ok());
  EXPECT_EQ(indexed("hello"), std::vector<std::int64_t>{});
  add("hello again");
  EXPECT_EQ(indexed("hello").size(), 1u);
}

TEST(HistorySearchUpgradeTest, FileFromBeforeTheIndexIsIndexedOnStart) {
  TempDir dir;
  const auto file = dir / store::kDatabaseFileName;
  {
    auto old = store::Database::open(file);
    ASSERT_TRUE(old.ok());
    ASSERT_TRUE(old->exec("CREATE TABLE history(id INTEGER PRIMARY KEY AUTOINCREMENT, created "
                          "INTEGER NOT NULL, kind TEXT NOT NULL, text TEXT NOT NULL, seconds REAL "
                          "NOT NULL DEFAULT 0)")
                    .ok());
    ASSERT_TRUE(old->exec("INSERT INTO history(created,kind,text) VALUES(1,'dictation','Old "
                          "invoice'),(2,'dictation','Newer INVOICE'),(3,'meeting','Notes')")
                    .ok());
  }
  Guarded<store::Database> db;
  {
    auto opened = store::Database::open(file);
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(store::prepare_schema(*opened).ok());
    db.set(std::move(opened).value());
  }
  auto items = store::query_history(db, {.text = "invoice"});
  ASSERT_TRUE(items.ok()) << items.error();
  std::vector<std::int64_t> ids;
  for (const auto& item : *items) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 1}));
  const auto in_index = db.with([](store::Database& d) {
    auto stmt =
        d.prepare("SELECT count(*) FROM history_search WHERE history_search MATCH 'invoice'");
    const bool row = stmt.ok() && (*stmt)->step().value_or(false);
    const std::int64_t count = row ? (*stmt)->column_int(0) : -1;
    if (stmt.ok()) (*stmt)->reset();
    return count;
  });
  EXPECT_EQ(in_index, 2);
  // Rows added after the upgrade are found with the old ones.
  auto added = db.with([](store::Database& d) {
    return d.exec("INSERT INTO history(created,kind,text) VALUES(4,'dictation','invoices')");
  });
  ASSERT_TRUE(added.ok());
  items = store::query_history(db, {.text = "nvoic"});
  ASSERT_TRUE(items.ok()) << items.error();
  EXPECT_EQ(items->size(), 3u);
}

}  // namespace
}  // namespace murmelo::testing
