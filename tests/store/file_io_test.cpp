#include "store/file_io.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace murmelo::store {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

fs::perms rights(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::all;
}

TEST(FileIo, ReadsOnlyRegularFilesWithinTheirBound) {
  TempDir dir;
  write_file(dir / "small", "12345");
  ASSERT_EQ(std::system(("mkfifo " + (dir / "pipe").string()).c_str()), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "small", dir / "link");
  fs::create_directory(dir / "folder");

  EXPECT_EQ(read_whole_file(dir / "small", 5), "12345");
  EXPECT_EQ(read_whole_file(dir / "link", 5), "12345") << "a link to a regular file is fine";
  EXPECT_FALSE(read_whole_file(dir / "small", 4)) << "one byte over the bound";
  EXPECT_FALSE(read_whole_file(dir / "pipe", 1 << 20)) << "would block";
  EXPECT_FALSE(read_whole_file(dir / "zero", 1 << 20)) << "never ends";
  EXPECT_FALSE(read_whole_file(dir / "folder", 1 << 20));
  EXPECT_FALSE(read_whole_file(dir / "missing", 1 << 20));
  write_file(dir / "empty", "");
  EXPECT_EQ(read_whole_file(dir / "empty", 0), "");
}

TEST(FileIo, PiecesComeInOrderAndCanStopEarly) {
  TempDir dir;
  write_file(dir / "file", "abcdefgh");
  std::vector<std::string> pieces;
  const auto collect = [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  };
  EXPECT_TRUE(read_file_in_pieces(dir / "file", 8, 3, collect));
  EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "def", "gh"}));

  pieces.clear();
  EXPECT_FALSE(read_file_in_pieces(dir / "file", 8, 3, [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return false;
  }));
  EXPECT_EQ(pieces, (std::vector<std::string>{"abc"}));
  EXPECT_FALSE(read_file_in_pieces(dir / "file", 7, 3, collect)) << "over the bound";
}

TEST(FileIo, WritesArePrivateAndReplaceTheFileWhole) {
  TempDir dir;
  const fs::path file = dir / "notes.md";
  ASSERT_TRUE(write_whole_file(file, "first, longer text").ok());
  ASSERT_TRUE(write_whole_file(file, "second").ok());
  EXPECT_EQ(read_file(file), "second");
  EXPECT_EQ(rights(file), fs::perms::owner_read | fs::perms::owner_write);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // Whatever stood in the file's place (here a pipe nobody reads) is replaced, not written into.
  ASSERT_EQ(std::system(("mkfifo " + (dir / "pipe").string()).c_str()), 0);
  ASSERT_TRUE(write_whole_file(dir / "pipe", "text").ok());
  EXPECT_EQ(read_file(dir / "pipe"), "text");

  // A write that cannot happen leaves no trace and says why.
  const Status missing = write_whole_file(dir / "gone" / "file", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(FileIo, AnUnfinishedWriterLeavesThePreviousContent) {
  TempDir dir;
  const fs::path file = dir / "settings.json";
  write_file(file, "old");
  {
    auto writer = FileWriter::replacing(file);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->append("new, but never finished").ok());
  }
  EXPECT_EQ(read_file(file), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FileIo, FoldersAreCreatedPrivateAndExistingOnesAreLeftAlone) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_TRUE(create_private_folder(dir / "data" / "pending").ok());
  EXPECT_EQ(rights(dir / "data"), fs::perms::owner_all);
  EXPECT_EQ(rights(dir / "data" / "pending"), fs::perms::owner_all);
  EXPECT_EQ(rights(dir.path()),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_TRUE(create_private_folder(dir / "data").ok()) << "an existing folder is fine";

  write_file(dir / "file", "x");
  EXPECT_FALSE(create_private_folder(dir / "file").ok());
}

}  // namespace
}  // namespace murmelo::store
