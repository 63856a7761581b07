/*
 * Checks the portable behaviour of the store's file helpers in a temporary folder: reading a file
 * in bounded pieces, and writing a file so it is replaced whole. After write_whole_file, and after
 * a FileWriter::replacing that is dropped unfinished, the folder holds exactly one entry, so no
 * temporary file stays behind.
 */
#include "store/file_io.h"

#include <gtest/gtest.h>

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

TEST(FileIo, PiecesComeInOrderAndCanStopEarly) {
  TempDir dir;
  write_file(dir / "file", "abcdefgh");
  std::vector<std::string> pieces;
  const auto collect = [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  };
  // An 8-byte file read in 3-byte pieces gives pieces of 3, 3 and 2 bytes; a bound of 8 exactly
  // fits the file.
  EXPECT_TRUE(read_file_in_pieces(dir / "file", 8, 3, collect));
  EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "def", "gh"}));

  pieces.clear();
  // A callback that returns false stops the read after the first piece, and the read then reports
  // false.
  EXPECT_FALSE(read_file_in_pieces(dir / "file", 8, 3, [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return false;
  }));
  EXPECT_EQ(pieces, (std::vector<std::string>{"abc"}));
  EXPECT_FALSE(read_file_in_pieces(dir / "file", 7, 3, collect)) << "over the bound";
}

TEST(FileIo, AWriteReplacesTheFileWholeAndLeavesNothingBeside) {
  TempDir dir;
  const fs::path file = dir / "notes.md";
  ASSERT_TRUE(write_whole_file(file, "first, longer text").ok());
  ASSERT_TRUE(write_whole_file(file, "second").ok());
  EXPECT_EQ(read_file(file), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(write_whole_file(dir / "gone" / "file", "x").ok());
}

TEST(FileIo, AnUnfinishedWriterLeavesThePreviousContent) {
  TempDir dir;
  const fs::path file = dir / "settings.json";
  write_file(file, "old");
  {
    // The writer is destroyed without finish(), so the old content must survive.
    auto writer = FileWriter::replacing(file);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->append("new, but never finished").ok());
  }
  EXPECT_EQ(read_file(file), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace murmelo::store
