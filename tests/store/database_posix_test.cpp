#include "store/database.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/history_schema.h"
#include "support/temp_dir.h"

namespace murmelo::store {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::UsualUmask;

fs::perms rights(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::all;
}

constexpr fs::perms kOwnerFile = fs::perms::owner_read | fs::perms::owner_write;

// SQLite would make a new database readable by everyone, and its journal copies the database's
// rights: both are private, and the database made beforehand is taken as a new one.
TEST(Database, ANewDatabaseAndItsJournalArePrivate) {
  UsualUmask umask;
  TempDir dir;
  const fs::path file = dir / kDatabaseFileName;
  auto db = Database::open(file);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(rights(file), kOwnerFile);
  ASSERT_TRUE(prepare_schema(*db).ok());

  // A write transaction keeps its journal beside the database until it ends.
  ASSERT_TRUE(db->exec("BEGIN; INSERT INTO dictionary (phrase, created) VALUES ('a', 1);").ok());
  const fs::path journal = dir / (std::string(kDatabaseFileName) + "-journal");
  ASSERT_TRUE(fs::exists(journal));
  EXPECT_EQ(rights(journal), kOwnerFile);
  ASSERT_TRUE(db->exec("COMMIT").ok());
}

TEST(Database, AnOlderDatabaseOpenToOthersBecomesPrivate) {
  TempDir dir;
  const fs::path file = dir / kDatabaseFileName;
  {
    auto db = Database::open(file);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(prepare_schema(*db).ok());
  }
  fs::permissions(file, kOwnerFile | fs::perms::group_read | fs::perms::others_read);
  auto db = Database::open(file);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(rights(file), kOwnerFile);
  EXPECT_TRUE(prepare_schema(*db).ok());
}

}  // namespace
}  // namespace murmelo::store
