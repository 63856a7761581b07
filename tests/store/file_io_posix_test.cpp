// What the store's files look like on a POSIX system: their rights whatever the umask, and the
// special files (pipes, links, devices) that may stand where a file is expected.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/file_io.h"
#include "store/history_schema.h"
#include "store/pending.h"
#include "store/scratchpad.h"
#include "store/settings.h"
#include "support/temp_dir.h"

namespace murmelo::store {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::UsualUmask;
using testing::write_file;

fs::perms rights(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::all;
}

constexpr fs::perms kOwnerFile = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms kOpenFolder = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;

// Entries of `dir` besides `except`.
std::vector<fs::path> others_in(const fs::path& dir, const fs::path& except) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path() != except) found.push_back(entry.path());
  }
  return found;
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

// How a write replaces the file whole is the portable tests' (file_io_test.cpp); here what only
// POSIX has: file modes, pipes and the system's own message.
TEST(FileIo, WritesArePrivateAndReplaceWhateverStoodInThePlace) {
  TempDir dir;
  ASSERT_TRUE(write_whole_file(dir / "notes.md", "text").ok());
  EXPECT_EQ(rights(dir / "notes.md"), fs::perms::owner_read | fs::perms::owner_write);

  // Whatever stood in the file's place (here a pipe nobody reads) is replaced, not written into.
  ASSERT_EQ(std::system(("mkfifo " + (dir / "pipe").string()).c_str()), 0);
  ASSERT_TRUE(write_whole_file(dir / "pipe", "text").ok());
  EXPECT_EQ(read_file(dir / "pipe"), "text");
  EXPECT_EQ(rights(dir / "pipe"), fs::perms::owner_read | fs::perms::owner_write);

  // A write that cannot happen leaves no trace and says why.
  const Status missing = write_whole_file(dir / "gone" / "file", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// Both kinds of writer make their file private from the moment it exists: it already is while the
// first bytes are written, not only once the writer is done.
TEST(FileIo, NewFilesArePrivateFromTheStartWhateverTheUmask) {
  UsualUmask umask;
  TempDir dir;
  auto recording = FileWriter::open(dir / "1.pcm");
  ASSERT_TRUE(recording.ok()) << recording.error();
  EXPECT_EQ(rights(dir / "1.pcm"), kOwnerFile);

  const fs::path settings = dir / "settings.json";
  auto replacing = FileWriter::replacing(settings);
  ASSERT_TRUE(replacing.ok()) << replacing.error();
  const std::vector<fs::path> temporary = others_in(dir.path(), dir / "1.pcm");
  ASSERT_EQ(temporary.size(), 1u);
  EXPECT_EQ(rights(temporary[0]), kOwnerFile);
  ASSERT_TRUE(replacing->append("{}").ok());
  ASSERT_TRUE(replacing->finish().ok());
  EXPECT_EQ(rights(settings), kOwnerFile);
  EXPECT_FALSE(fs::exists(temporary[0]));
}

// Every file the store writes in the data folder, each through its own function.
TEST(FileIo, EveryFileOfTheDataFolderIsPrivateWhateverTheUmask) {
  UsualUmask umask;
  TempDir dir;
  ASSERT_TRUE(create_private_folder(pending_folder(dir.path())).ok());
  const fs::path raw = pending_folder(dir.path()) / "1700000000000.pcm";
  const Meta meta{"1700000000000", "dictation", 1, "gedit", "documents", 1.0};
  ASSERT_TRUE(write_settings_file(dir.path(), Settings{}).ok());
  ASSERT_TRUE(save_scratchpad(dir.path(), "notes").ok());
  ASSERT_TRUE(write_start_note(raw, meta).ok());
  ASSERT_TRUE(write_pending_meta(raw, meta).ok());
  ASSERT_TRUE(Database::open(dir / kDatabaseFileName).ok());
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    SCOPED_TRACE(entry.path());
    EXPECT_EQ(rights(entry.path()), entry.is_directory() ? fs::perms::owner_all : kOwnerFile);
  }
  EXPECT_TRUE(fs::exists(dir / kSettingsFileName));
  EXPECT_TRUE(fs::exists(dir / kScratchpadFileName));
  EXPECT_TRUE(fs::exists(start_note_path(raw)));
}

// A name that is taken, by a file or by a link someone left there, is never written into: a link
// would lead the bytes, and the file's rights, somewhere else.
TEST(FileIo, AWriterNeverWritesIntoANameThatIsTaken) {
  TempDir dir;
  write_file(dir / "elsewhere", "not ours");
  fs::permissions(dir / "elsewhere", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_read);
  fs::create_symlink(dir / "elsewhere", dir / "linked.pcm");
  fs::create_symlink(dir / "nowhere", dir / "dangling.pcm");
  write_file(dir / "taken.pcm", "an earlier recording");
  for (const char* name : {"linked.pcm", "dangling.pcm", "taken.pcm"}) {
    SCOPED_TRACE(name);
    bool taken = false;
    auto writer = FileWriter::open(dir / name, &taken);
    EXPECT_FALSE(writer.ok());
    EXPECT_TRUE(taken);
  }
  EXPECT_EQ(read_file(dir / "elsewhere"), "not ours");
  EXPECT_EQ(rights(dir / "elsewhere"), fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(fs::is_symlink(dir / "linked.pcm"));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(read_file(dir / "taken.pcm"), "an earlier recording");

  // Any other failure is not a taken name.
  bool taken = true;
  EXPECT_FALSE(FileWriter::open(dir / "missing" / "1.pcm", &taken).ok());
  EXPECT_FALSE(taken);
}

// The data folder of an earlier version, or one the user made, may be open to everyone: it becomes
// private, but only when it is the user's own folder and not through a link in its place.
TEST(FileIo, AnExistingFolderOfTheUserBecomesPrivate) {
  TempDir dir;
  fs::create_directory(dir / "data");
  fs::permissions(dir / "data", kOpenFolder);
  ASSERT_TRUE(create_private_folder(dir / "data").ok());
  EXPECT_EQ(rights(dir / "data"), fs::perms::owner_all);

  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", kOpenFolder);
  fs::create_directory_symlink(dir / "shared", dir / "linked");
  ASSERT_TRUE(create_private_folder(dir / "linked").ok()) << "a link to a folder is a folder";
  EXPECT_EQ(rights(dir / "shared"), kOpenFolder) << "the folder behind the link is left alone";

  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  fs::create_directory(dir / "theirs");
  fs::permissions(dir / "theirs", kOpenFolder);
  ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
  ASSERT_TRUE(create_private_folder(dir / "theirs").ok());
  EXPECT_EQ(rights(dir / "theirs"), kOpenFolder);
}

TEST(FileIo, FoldersAreCreatedPrivateAndTheFoldersAboveAreLeftAlone) {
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
