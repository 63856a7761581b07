// The pending queue is not history: clearing or deleting history leaves it alone.

#include <gtest/gtest.h>

#include <filesystem>

#include "store/history.h"
#include "store/history_commands.h"
#include "store/history_schema.h"
#include "store/pending.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace murmelo::store {
namespace {

using murmelo::testing::FakeClock;
using murmelo::testing::read_file;
using murmelo::testing::TempDir;
using murmelo::testing::write_file;

TEST(HistoryAndPending, ClearAndDeleteHistoryLeavePendingItemsInPlace) {
  TempDir dir;
  FakeClock clock;
  auto opened = Database::open(dir / kDatabaseFileName);
  ASSERT_TRUE(opened.ok()) << opened.error();
  ASSERT_TRUE(opened->exec("PRAGMA synchronous=OFF").ok());  // a test needs no durability
  ASSERT_TRUE(prepare_schema(*opened).ok());
  Guarded<Database> db(std::move(opened).value());

  std::vector<std::int64_t> ids;
  for (const char* text : {"first", "second", "third"}) {
    auto id = add_history_entry(db, clock, HistoryKeeping::kOn,
                                {.kind = "dictation", .text = text, .raw = text});
    ASSERT_TRUE(id.ok()) << id.error();
    ids.push_back(*id);
    std::filesystem::create_directories(dir / kRecordingsFolder);
    write_file(recording_path(dir.path(), *id), "RIFF");
    ASSERT_TRUE(set_history_audio(db, *id, true).ok());
  }

  // Pending items, one of them with the same number as a history entry.
  const auto folder = pending_folder(dir.path());
  std::filesystem::create_directories(folder);
  const std::string same_number = std::to_string(ids[0]);
  for (const std::string& id : {same_number, std::string("1700000000000")}) {
    write_file(folder / (id + ".pcm"), std::string(32'000, '\1'));
    ASSERT_TRUE(
        write_pending_meta(folder / (id + ".pcm"), Meta{id, "dictation", 5, "", "other", 1.0})
            .ok());
  }
  const auto before = list_pending(dir.path());
  ASSERT_EQ(before.size(), 2u);

  ASSERT_TRUE(delete_history(db, dir.path(), ids[0]).ok());
  EXPECT_FALSE(std::filesystem::exists(recording_path(dir.path(), ids[0])));
  EXPECT_TRUE(std::filesystem::exists(recording_path(dir.path(), ids[1])));
  EXPECT_EQ(list_pending(dir.path()), before);

  ASSERT_TRUE(clear_history(db, dir.path()).ok());
  auto left = query_history(db, {});
  ASSERT_TRUE(left.ok());
  EXPECT_TRUE(left->empty());
  EXPECT_FALSE(std::filesystem::exists(dir / kRecordingsFolder));
  EXPECT_EQ(list_pending(dir.path()), before);
  for (const auto& item : before) {
    EXPECT_EQ(read_file(folder / (item.id + ".pcm")), std::string(32'000, '\1')) << item.id;
  }
}

}  // namespace
}  // namespace murmelo::store
