/*
 * Exercises the dictionary and snippet store against a real SQLite database in a temporary folder,
 * and the scratchpad file beside it. The EntriesTest fixture opens the database with its schema
 * and moves a fake clock forward one second before each save, so that newest-first order is fixed.
 * It decodes every listed JSON row back into an Entry, so tests compare the same data the page
 * receives. The tests cover validation limits, repair of bytes that are not UTF-8, replacing by
 * phrase against updating by id, how the kind string picks a table, deletion, and JSON decoding.
 * They also show that the two listing paths handle a database error differently.
 */
#include "store/entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/history_schema.h"
#include "store/scratchpad.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace murmelo::store {
namespace {

using murmelo::testing::FakeClock;
using murmelo::testing::TempDir;

// Opens history.sqlite in `dir`. With with_schema=false the tables are left absent, so a test can
// see what listing does when the query fails. Failures go through EXPECT because gtest's ASSERT
// needs a void function and this one returns the database.
Guarded<Database> open_history(const std::filesystem::path& dir, bool with_schema = true) {
  auto db = Database::open(dir / kDatabaseFileName);
  EXPECT_TRUE(db.ok()) << db.error();
  // A test needs no durability, and syncing costs tens of milliseconds per statement here.
  EXPECT_TRUE(db->exec("PRAGMA synchronous=OFF").ok());
  if (with_schema) {
    auto schema = prepare_schema(*db);
    EXPECT_TRUE(schema.ok()) << schema.error();
  }
  return Guarded<Database>(std::move(db).value());
}

class EntriesTest : public ::testing::Test {
 protected:
  // Lists the rows of `kind` through the same JSON path the page uses and decodes each one. A row
  // that fails to decode is reported and dropped, so a later count check also catches it.
  std::vector<Entry> list(std::string_view kind) {
    auto listed = entries(db_, kind);
    EXPECT_TRUE(listed.ok()) << listed.error();
    std::vector<Entry> out;
    for (const json& row : *listed) {
      auto entry = entry_from_json(row);
      EXPECT_TRUE(entry.ok()) << row.dump();
      if (entry.ok()) out.push_back(*entry);
    }
    return out;
  }

  // An id of 0 asks for a save by phrase; any other id asks to update that row, as UpdateById
  // shows.
  JsonResult save(std::string_view kind, std::string phrase, std::string replacement = "",
                  std::int64_t id = 0) {
    clock_.advance(Millis(1000));  // so "newest first" has something to order by
    return save_entry(db_, kind, Entry{id, std::move(phrase), std::move(replacement)}, clock_);
  }

  TempDir dir_;
  // db_ is built from dir_'s path in its initializer, so dir_ must stay declared before it.
  Guarded<Database> db_{open_history(dir_.path())};
  FakeClock clock_;
};

TEST_F(EntriesTest, ValidationLimits) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  std::string euros_201;
  // 67 characters of three bytes each make 201 bytes. That is far under 200 characters, so this
  // case shows the limit counts bytes.
  for (int i = 0; i < 67; ++i) euros_201 += euro;
  struct Case {
    const char* name;
    std::string kind;
    std::string phrase;
    std::string replacement;
    const char* error;  // nullptr when the entry is stored
    std::string stored_phrase = {};
    std::string stored_replacement = {};
  };
  const std::vector<Case> cases = {
      {"200 bytes", "dictionary", std::string(200, 'a'), "", nullptr, std::string(200, 'a'), ""},
      {"201 bytes", "dictionary", std::string(201, 'b'), "", "Invalid entry."},
      {"201 bytes of three-byte characters", "dictionary", euros_201, "", "Invalid entry."},
      {"200 bytes once trimmed", "dictionary", "  " + std::string(200, 'c') + "\t\n", " x ",
       nullptr, std::string(200, 'c'), "x"},
      {"only spaces", "dictionary", "    ", "", "Invalid entry."},
      {"only Unicode spaces", "dictionary", "\xC2\xA0\xE3\x80\x80", "", "Invalid entry."},
      {"empty", "dictionary", "", "x", "Invalid entry."},
      {"replacement of 5000 bytes", "snippets", "long", std::string(5000, 'r'), nullptr, "long",
       std::string(5000, 'r')},
      {"replacement of 5001 bytes", "snippets", "longer", std::string(5001, 'r'), "Invalid entry."},
      // The replacement limit counts the text as received, spaces included.
      {"replacement of 5001 bytes with spaces", "snippets", "spaced",
       " " + std::string(4999, 'r') + " ", "Invalid entry."},
      {"snippet without text", "snippets", "my address", "", "A snippet needs text."},
      {"snippet with only spaces", "snippets", "my phone", "   ", "A snippet needs text."},
      {"dictionary entry without replacement", "dictionary", "Quorvane", "", nullptr, "Quorvane",
       ""},
  };
  // All cases share one database, so each stored case is checked as the newest row. The stored
  // rows add up to three dictionary rows (the 200-byte, trimmed and replacement-less cases) and
  // one snippet, which the counts at the end expect.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = save(c.kind, c.phrase, c.replacement);
    if (c.error != nullptr) {
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), c.error);
    } else {
      ASSERT_TRUE(saved.ok()) << saved.error();
      // A successful save answers with JSON null, not with the stored row.
      EXPECT_TRUE(saved->is_null());
      const auto rows = list(c.kind);
      ASSERT_FALSE(rows.empty());
      EXPECT_EQ(rows.front().phrase, c.stored_phrase);  // newest first
      EXPECT_EQ(rows.front().replacement, c.stored_replacement);
    }
  }
  EXPECT_EQ(list("dictionary").size(), 3u);
  EXPECT_EQ(list("snippets").size(), 1u);
}

// Each byte that is not valid UTF-8 comes back as one U+FFFD replacement character, in both the
// phrase and the replacement.
TEST_F(EntriesTest, PhrasesThatAreNotUtf8AreStoredRepaired) {
  // As a command argument can give them: bytes of another encoding.
  ASSERT_TRUE(save("dictionary", "caf\xe9", "Caf\xc3").ok());
  ASSERT_TRUE(save("snippets", "sig\xff", "Best,\xfe").ok());
  EXPECT_EQ(list("dictionary").front().phrase, "caf\uFFFD");
  EXPECT_EQ(list("dictionary").front().replacement, "Caf\uFFFD");
  EXPECT_EQ(list("snippets").front().phrase, "sig\uFFFD");
  EXPECT_EQ(list("snippets").front().replacement, "Best,\uFFFD");
}

TEST_F(EntriesTest, SavingAnExistingPhraseReplacesTheRowWithANewId) {
  ASSERT_TRUE(save("dictionary", "teh", "the").ok());
  ASSERT_TRUE(save("dictionary", "sequel", "SQL").ok());
  const auto before = list("dictionary");
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0].phrase, "sequel");
  // before is newest first, so index 1 is the older "teh" row.
  const std::int64_t old_id = before[1].id;

  // The surrounding spaces are trimmed, so this matches "teh" and replaces that row instead of
  // adding a third.
  ASSERT_TRUE(save("dictionary", " teh ", "then").ok());
  const auto after = list("dictionary");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].phrase, "teh");  // a new time puts it first
  EXPECT_EQ(after[0].replacement, "then");
  // The replacing row gets an id above every earlier one, not the old row's id.
  EXPECT_GT(after[0].id, before[0].id);
  EXPECT_NE(after[0].id, old_id);
}

TEST_F(EntriesTest, UpdateById) {
  ASSERT_TRUE(save("snippets", "sig", "Best regards").ok());
  ASSERT_TRUE(save("snippets", "addr", "1 Main Street").ok());
  const auto rows = list("snippets");
  // Rows are newest first, so index 1 is "sig", saved before "addr".
  const Entry sig = rows[1];

  ASSERT_TRUE(save("snippets", "signature", "Kind regards", sig.id).ok());
  auto updated = list("snippets");
  // Updating by id keeps the row's id and its position in the list, unlike saving by phrase.
  EXPECT_EQ(updated[1], (Entry{sig.id, "signature", "Kind regards"}));  // same id, same place

  // An id that does not exist changes nothing and still succeeds.
  ASSERT_TRUE(save("snippets", "ghost", "boo", 9999).ok());
  EXPECT_EQ(list("snippets"), updated);

  // Taking another row's phrase is the database's error.
  auto clash = save("snippets", "addr", "x", sig.id);
  ASSERT_FALSE(clash.ok());
  // The message is SQLite's own UNIQUE constraint error passed through, and the failed update
  // leaves the list as it was.
  EXPECT_NE(clash.error().find("UNIQUE"), std::string::npos) << clash.error();
  EXPECT_EQ(list("snippets"), updated);
}

TEST_F(EntriesTest, OnlyTheExactKindSnippetsSelectsSnippets) {
  ASSERT_TRUE(save("snippet", "singular", "goes to the dictionary").ok());
  ASSERT_TRUE(save("Snippets", "capital", "").ok());
  ASSERT_TRUE(save("", "empty kind").ok());
  // The kind never becomes SQL: this is just another word for the dictionary.
  ASSERT_TRUE(save("snippets; DROP TABLE history; --", "sneaky").ok());
  ASSERT_TRUE(save("snippets", "real", "snippet").ok());

  std::vector<std::string> dictionary;
  for (const Entry& e : list("dictionary")) dictionary.push_back(e.phrase);
  // Newest first: every save except the real snippet landed in the dictionary, including the
  // singular, capitalised and empty kinds.
  EXPECT_EQ(dictionary, (std::vector<std::string>{"sneaky", "empty kind", "capital", "singular"}));
  EXPECT_EQ(list("snippet"), list("dictionary"));
  ASSERT_EQ(list("snippets").size(), 1u);
  EXPECT_EQ(list("snippets")[0].phrase, "real");
  // If the kind had been run as SQL, the history table would be gone and this SELECT would fail.
  const bool history_intact =
      db_.with([](Database& d) { return d.exec("SELECT 1 FROM history").ok(); });
  EXPECT_TRUE(history_intact);
}

TEST_F(EntriesTest, DeleteWorksOnTheChosenTableOnly) {
  ASSERT_TRUE(save("dictionary", "alpha").ok());
  ASSERT_TRUE(save("snippets", "beta", "text").ok());
  const std::int64_t id = list("dictionary")[0].id;
  ASSERT_EQ(list("snippets")[0].id, id);  // both tables start at 1

  // Both tables hold a row with this id, so only the chosen table decides which row goes.
  auto removed = delete_entry(db_, "snippets", id);
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed->is_null());
  EXPECT_TRUE(list("snippets").empty());
  EXPECT_EQ(list("dictionary").size(), 1u);
  EXPECT_TRUE(delete_entry(db_, "dictionary", 424242).ok());  // missing id
  EXPECT_EQ(list("dictionary").size(), 1u);
}

TEST_F(EntriesTest, ListEntriesForProcessing) {
  ASSERT_TRUE(save("dictionary", "first", "1st").ok());
  ASSERT_TRUE(save("dictionary", "second").ok());
  // list_entries returns Entry values directly, newest first, for text processing instead of JSON
  // for the page.
  const auto words = list_entries(db_, EntryTable::kDictionary);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].phrase, "second");
  EXPECT_EQ(words[1].replacement, "1st");
  EXPECT_TRUE(list_entries(db_, EntryTable::kSnippets).empty());
}

TEST(Entries, ADatabaseErrorIsAnEmptyListForProcessingButAnErrorForThePage) {
  TempDir dir;
  Guarded<Database> bare = open_history(dir.path(), /*with_schema=*/false);
  // Without the schema the query fails. list_entries turns that failure into an empty list, while
  // entries() passes the SQLite error on.
  EXPECT_TRUE(list_entries(bare, EntryTable::kSnippets).empty());
  auto listed = entries(bare, "snippets");
  ASSERT_FALSE(listed.ok());
  EXPECT_NE(listed.error().find("no such table"), std::string::npos) << listed.error();
}

TEST(Entries, DecodingFromThePage) {
  auto full = entry_from_json(json::parse(R"({"id":3,"phrase":"a","replacement":"b"})"));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(*full, (Entry{3, "a", "b"}));
  auto no_replacement = entry_from_json(json::parse(R"({"id":-1,"phrase":"a"})"));
  ASSERT_TRUE(no_replacement.ok());
  EXPECT_EQ(*no_replacement, (Entry{-1, "a", ""}));
  // Rejected inputs: a missing id, a missing phrase, an id given as a string, a null replacement,
  // and an array instead of an object.
  for (const char* bad : {R"({"phrase":"a"})", R"({"id":1})", R"({"id":"1","phrase":"a"})",
                          R"({"id":1,"phrase":"a","replacement":null})", R"([1,"a"])"}) {
    EXPECT_FALSE(entry_from_json(json::parse(bad)).ok()) << bad;
  }
  // The encoder writes the keys in the order id, phrase, replacement.
  EXPECT_EQ(entry_to_json(Entry{7, "p", "r"}).dump(), R"({"id":7,"phrase":"p","replacement":"r"})");
}

TEST(Scratchpad, MissingUnreadableAndSavedText) {
  TempDir dir;
  // A missing scratchpad file reads as an empty string, not as an error.
  EXPECT_EQ(*scratchpad(dir.path()), json(""));

  const std::string note = "# Ideas\n\n- привет\n";
  auto saved = save_scratchpad(dir.path(), note);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(saved->is_null());
  EXPECT_EQ(*scratchpad(dir.path()), json(note));
  ASSERT_TRUE(save_scratchpad(dir.path(), "short").ok());  // replaces, not appends
  EXPECT_EQ(murmelo::testing::read_file(dir / kScratchpadFileName), "short");

  // A file that is not valid UTF-8 also reads as empty.
  murmelo::testing::write_file(dir / kScratchpadFileName, "bad \xFF byte");
  EXPECT_EQ(*scratchpad(dir.path()), json(""));

  std::filesystem::remove(dir / kScratchpadFileName);
  std::filesystem::create_directories(dir / kScratchpadFileName);  // cannot be read as text
  EXPECT_EQ(*scratchpad(dir.path()), json(""));

  auto nowhere = save_scratchpad(dir / "missing-folder", "x");
  ASSERT_FALSE(nowhere.ok());
  // The error text is the system's own message for the missing folder.
  EXPECT_EQ(nowhere.error(), "No such file or directory");
}

}  // namespace
}  // namespace murmelo::store
