/*
 * Tests unpack_archive against archives built by make_tar_gz. A plain release unpacks with its
 * permission bits cleaned. Entries that are absolute, climb out with .., are links or pipes are
 * refused, as is an empty archive; damaged or oversized input fails too. tree lists every path
 * under a folder, relative and sorted, so results compare the same whatever order the file system
 * returns.
 */
#include "update/archive.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive_builder.h"
#include "support/temp_dir.h"

namespace murmelo::update {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using Kind = ArchiveEntry::Kind;

// Every path under `root`, relative, sorted.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    names.push_back(fs::relative(item.path(), root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Archive, UnpacksFoldersAndFilesWithTheirExecuteBitsOnly) {
  const testing::TempDir dir;
  const std::string archive = testing::make_tar_gz({
      {"murmelo", Kind::kFolder, "", 0755},
      {"murmelo/murmelo", Kind::kFile, "#!/bin/sh\n", 04755},  // set-id bits are dropped
      {"murmelo/share/data.txt", Kind::kFile, "data", 0666},   // a folder made on the way
  });
  ASSERT_TRUE(unpack_archive(archive, dir.path()).ok());
  // murmelo/share has no entry of its own; it is listed because unpacking created it on the way to
  // data.txt.
  EXPECT_EQ(tree(dir.path()),
            (std::vector<std::string>{"murmelo", "murmelo/murmelo", "murmelo/share",
                                      "murmelo/share/data.txt"}));
  EXPECT_EQ(testing::read_file(dir / "murmelo/share/data.txt"), "data");
  const fs::perms program = fs::status(dir / "murmelo/murmelo").permissions();
  // Mode 04755 unpacks with the owner's execute bit but without set-user-id, and 0666 loses
  // others' write.
  EXPECT_NE(program & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(program & fs::perms::set_uid, fs::perms::none);
  EXPECT_EQ(fs::status(dir / "murmelo/share/data.txt").permissions() & fs::perms::others_write,
            fs::perms::none);
}

TEST(Archive, RefusesEntriesThatCouldReachOutsideTheFolder) {
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
  };
  const Case cases[] = {
      {"absolute path", {{"/tmp/murmelo-escape", Kind::kFile, "x"}}},
      {"parent folder", {{"murmelo/../../murmelo-escape", Kind::kFile, "x"}}},
      {"symbolic link out", {{"murmelo/out", Kind::kSymlink, "/etc"}}},
      {"symbolic link inside",
       {{"murmelo/a", Kind::kFile, "x"}, {"murmelo/b", Kind::kSymlink, "a"}}},
      {"hard link", {{"murmelo/a", Kind::kFile, "x"}, {"murmelo/b", Kind::kHardlink, "murmelo/a"}}},
      {"pipe", {{"murmelo/fifo", Kind::kFifo, ""}}},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    const testing::TempDir parent;
    const fs::path inside = parent / "inside";
    fs::create_directory(inside);
    EXPECT_FALSE(unpack_archive(testing::make_tar_gz(c.entries), inside).ok()) << c.name;
    // tree(parent) counts inside itself plus everything beneath it, so with nothing written
    // outside the two sizes differ by exactly one: an empty inside gives 1 and 0.
    EXPECT_EQ(tree(parent.path()).size(), tree(inside).size() + 1) << c.name << ": wrote outside";
    // An absolute entry would land outside parent, so it is looked for directly.
    EXPECT_FALSE(fs::exists("/tmp/murmelo-escape")) << c.name;
  }
}

TEST(Archive, RefusesDamagedOrOversizedArchives) {
  const std::string good = testing::make_release("1.0.0", "#!/bin/sh\n");
  const testing::TempDir dir;
  EXPECT_FALSE(unpack_archive("not an archive", dir.path()).ok());
  EXPECT_FALSE(unpack_archive(good.substr(0, good.size() / 2), dir.path() / "").ok());
  const testing::TempDir other;
  // The single entry holds 4096 bytes, four times the first limit of 1024.
  EXPECT_FALSE(unpack_archive(testing::make_tar_gz({{"big", Kind::kFile, std::string(4096, 'x')}}),
                              other.path(), UnpackLimits{1024, 10})
                   .ok());
}

}  // namespace
}  // namespace murmelo::update
