/*
 * Tests the pending-item store and the playback of kept recordings. Each pending item lives in the
 * pending folder under the data folder as a raw .pcm file plus a .json meta file, both named by
 * the item's id. write_pending_meta writes the meta beside a raw path, list_pending and
 * pending_list read every well-formed meta back oldest first, and pending_delete removes an item's
 * two files. history_audio turns a kept recording into a data:audio/wav;base64 address, or gives
 * one fixed error when the path is missing, a folder or an endless device. Each test has its own
 * TempDir, so no state is shared.
 */
#include "store/pending.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "store/history_schema.h"
#include "support/temp_dir.h"

namespace murmelo::store {
namespace {

using murmelo::testing::read_file;
using murmelo::testing::TempDir;
using murmelo::testing::write_file;

// Fixes app, category and seconds to "Slack", "work" and 2.5, so tests vary only id, created and
// kind; the check on pending_list's first entry relies on these fixed values.
Meta meta(std::string id, std::int64_t created, std::string kind = "dictation") {
  return Meta{std::move(id), std::move(kind), created, "Slack", "work", 2.5};
}

TEST(Pending, MetaFileHasItsMembersInOrder) {
  TempDir dir;
  // Only the raw .pcm path is passed in, yet the meta appears as 1700000000123.json beside it: the
  // meta path is the raw path with its extension swapped.
  const auto raw = pending_folder(dir.path()) / "1700000000123.pcm";
  std::filesystem::create_directories(raw.parent_path());
  ASSERT_TRUE(
      write_pending_meta(raw, Meta{"1700000000123", "meeting", 1700000060000, "Zoom", "", 59.75})
          .ok());
  // Pins the member order id, kind, created, app, category, seconds, the compact form with no
  // spaces, and that an empty category is still written.
  EXPECT_EQ(read_file(pending_folder(dir.path()) / "1700000000123.json"),
            R"({"id":"1700000000123","kind":"meeting","created":1700000060000,"app":"Zoom",)"
            R"("category":"","seconds":59.75})");
  // Reading the file back must give an equal Meta, so writing and parsing agree.
  const auto listed = list_pending(dir.path());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], (Meta{"1700000000123", "meeting", 1700000060000, "Zoom", "", 59.75}));
}

TEST(Pending, ListIsOldestFirstKeepingFolderOrderAndSkipsWhatIsNotAnItem) {
  TempDir dir;
  const auto folder = pending_folder(dir.path());
  std::filesystem::create_directories(folder);
  // Many items share one `created`, enough that an unstable sort would move them around.
  std::vector<Meta> good;
  for (int i = 0; i < 60; ++i) {
    // Every third item (i = 0, 3, 6, ...) gets its own created of 5000 + i; the other 40 all share
    // 1000.
    const std::int64_t created = i % 3 == 0 ? 5000 + i : 1000;
    good.push_back(meta(std::to_string(100 + i), created));
  }
  // At created 20 this item is older than every other, so it must come first; pending_list's
  // element 0 is checked against it below.
  good.push_back(meta("7", 20, "meeting"));
  for (const Meta& m : good) write_file(folder / (m.id + ".json"), serialize_meta(m));

  // Each file from here on must be skipped, because the .json match is case sensitive.
  write_file(folder / "50.JSON", serialize_meta(meta("50", 1)));  // upper-case extension
  write_file(folder / "51.json", "{\"id\":\"51\",\"kind\":");     // broken JSON
  write_file(folder / "52.json", R"({"id":"52","kind":"dictation","created":"soon","app":"",)"
                                 R"("category":"","seconds":1})");  // wrong type
  // Lacks category and seconds, so it is not a complete item.
  write_file(folder / "53.json", R"({"id":"53","kind":"dictation","created":1,"app":""})");
  write_file(folder / "54.json", serialize_meta(meta("../settings", 1)));  // not one of our ids
  write_file(folder / "55.pcm", std::string(64, '\0'));  // a raw file cut off by a crash
  // A folder named like a meta file, which must not be read as one.
  std::filesystem::create_directories(folder / "56.json");
  // A file whose whole name is "json" has no .json extension.
  write_file(folder / "json", serialize_meta(meta("57", 1)));
  // An id that names another item's files: deleting or recovering this one would touch those.
  write_file(folder / "58.json", serialize_meta(meta("100", 1)));

  // The folder's own order decides among equal `created` values.
  std::vector<std::string> folder_order;
  // The stems are recorded in directory_iterator order, which is the file system's order and need
  // not be alphabetical; list_pending must keep that order among equal created values.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    folder_order.push_back(entry.path().stem().string());
  }
  std::vector<Meta> expected = good;
  // Index of the item's stem in folder_order; each good item's id equals its file stem, so it is
  // always found.
  auto position = [&](const Meta& m) {
    return std::find(folder_order.begin(), folder_order.end(), m.id) - folder_order.begin();
  };
  // The order by (created, folder position) has no ties, so std::sort's instability cannot matter:
  // "7" at 20 comes first, then the 40 items at 1000 in folder order, then 5000, 5003, ... 5057.
  std::sort(expected.begin(), expected.end(), [&](const Meta& a, const Meta& b) {
    return a.created != b.created ? a.created < b.created : position(a) < position(b);
  });

  const auto listed = list_pending(dir.path());
  EXPECT_EQ(listed, expected);

  const auto command = pending_list(dir.path());
  ASSERT_TRUE(command.ok());
  ASSERT_EQ(command->size(), expected.size());
  EXPECT_EQ((*command)[0], json({{"id", "7"},
                                 {"kind", "meeting"},
                                 {"created", 20},
                                 {"app", "Slack"},
                                 {"category", "work"},
                                 {"seconds", 2.5}}));
}

TEST(Pending, MissingFolderIsCreatedAndEmpty) {
  TempDir dir;
  EXPECT_TRUE(list_pending(dir.path()).empty());
  EXPECT_TRUE(std::filesystem::is_directory(pending_folder(dir.path())));
  EXPECT_EQ(*pending_list(dir.path()), json::array());
  // A data folder where the pending folder cannot exist gives an empty list too.
  write_file(dir / "file", "x");
  // Under a regular file the pending folder cannot be created; list_pending must still give an
  // empty list rather than an error.
  EXPECT_TRUE(list_pending(dir / "file").empty());
}

TEST(Pending, DeleteTouchesOnlyTheItemsOwnFiles) {
  TempDir dir;
  const auto folder = pending_folder(dir.path());
  std::filesystem::create_directories(folder);
  for (const char* name : {"123.pcm", "123.json", "124.pcm", "124.json"})
    write_file(folder / name, "x");
  // What a path built from a hostile id would reach.
  write_file(dir / "settings.json", "{}");
  write_file(dir / "settings.pcm", "x");
  write_file(folder / "abc.json", "{}");
  write_file(folder / ".json", "{}");

  // None of these is plain ASCII digits: an empty id, dot paths, letters, separators, spaces,
  // signs and full-width digits. Each call must still succeed with null and delete nothing.
  for (const char* id : {"../settings", "..", "", "abc", "12a", "/tmp/x", "123/../124", " 123",
                         "123 ", "+123", "-123", "１２３"}) {
    SCOPED_TRACE(id);
    auto deleted = pending_delete(dir.path(), id);
    ASSERT_TRUE(deleted.ok());
    EXPECT_TRUE(deleted->is_null());
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "settings.json"));
  EXPECT_TRUE(std::filesystem::exists(dir / "settings.pcm"));
  EXPECT_TRUE(std::filesystem::exists(folder / "abc.json"));
  EXPECT_TRUE(std::filesystem::exists(folder / ".json"));
  for (const char* name : {"123.pcm", "123.json", "124.pcm", "124.json"}) {
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
  }

  // A valid id removes both its .pcm and its .json and leaves item 124's files alone.
  ASSERT_TRUE(pending_delete(dir.path(), "123").ok());
  EXPECT_FALSE(std::filesystem::exists(folder / "123.pcm"));
  EXPECT_FALSE(std::filesystem::exists(folder / "123.json"));
  EXPECT_TRUE(std::filesystem::exists(folder / "124.pcm"));

  // An item with only one of its files, and an id with none, are fine.
  std::filesystem::remove(folder / "124.pcm");
  // Missing files are not errors: the delete removes whichever of the two exist.
  EXPECT_TRUE(pending_delete(dir.path(), "124").ok());
  EXPECT_FALSE(std::filesystem::exists(folder / "124.json"));
  EXPECT_TRUE(pending_delete(dir.path(), "999").ok());
}

TEST(HistoryAudio, KeptFileAsPlayableAddress) {
  TempDir dir;
  std::filesystem::create_directories(dir / kRecordingsFolder);
  struct Case {
    std::string bytes;
    const char* base64;
  };
  // Padding, and the standard alphabet with '+' and '/'.
  const std::vector<Case> cases = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"\xff\xfe\xfd", "//79"},
      {"\xfb\xef", "++8="},
  };
  // Every case rewrites recording 42, so one path serves all six; empty, one-, two- and three-byte
  // inputs give two, one and no padding characters.
  for (const Case& c : cases) {
    write_file(recording_path(dir.path(), 42), c.bytes);
    auto played = history_audio(dir.path(), 42);
    ASSERT_TRUE(played.ok()) << played.error();
    EXPECT_EQ(*played, json(std::string("data:audio/wav;base64,") + c.base64));
  }

  auto gone = history_audio(dir.path(), 43);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "The recording is no longer on this computer.");
  // A folder at the recording path gives the same message as a missing file.
  std::filesystem::create_directories(recording_path(dir.path(), 44));  // a folder is not a file
  EXPECT_EQ(history_audio(dir.path(), 44).error(), "The recording is no longer on this computer.");
#if !defined(_WIN32)
  // A symlink to /dev/zero must be refused rather than read for ever; the check is skipped on
  // Windows, which has no /dev/zero.
  std::filesystem::create_symlink("/dev/zero", recording_path(dir.path(), 45));  // never ends
  EXPECT_EQ(history_audio(dir.path(), 45).error(), "The recording is no longer on this computer.");
#endif
}

TEST(HistoryAudio, ALongRecordingEncodesAsOneWhole) {
  // Read and encoded in pieces: the pieces must join without padding in between. "abc" is "YWJj".
  TempDir dir;
  std::filesystem::create_directories(dir / kRecordingsFolder);
  constexpr std::size_t kTriples = 400'000;  // 1.2 MB, several pieces
  std::string bytes;
  for (std::size_t i = 0; i < kTriples; ++i) bytes += "abc";
  // 400,000 "abc" plus one "a" is 1,200,001 bytes, so the only padding allowed is the closing
  // "YQ==".
  write_file(recording_path(dir.path(), 7), bytes + "a");
  auto played = history_audio(dir.path(), 7);
  ASSERT_TRUE(played.ok()) << played.error();
  std::string expected = "data:audio/wav;base64,";
  for (std::size_t i = 0; i < kTriples; ++i) expected += "YWJj";
  // EXPECT_TRUE on == keeps a failure message short instead of printing two strings of about 1.6
  // million characters each.
  EXPECT_TRUE(*played == json(expected + "YQ==")) << "the address differs";
}

}  // namespace
}  // namespace murmelo::store
