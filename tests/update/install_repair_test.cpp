/*
 * Tests how a self-updating copy of the program recovers from an install that stopped part way.
 * With SwapSeam's first field false, install_archive replaces the folder by two renames through a
 * staging folder named as staging_of builds. repair_interrupted_install then moves the previous
 * copy back when the program's folder is missing, and deletes the staging folders of installs
 * whose process has ended. make_copy builds the layout a release has, names_in lists a folder
 * sorted, and ended_process yields the id of a process known to be gone.
 */
#include "update/install_repair.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "support/temp_dir.h"
#include "update/install.h"
#include "update/install_layout.h"

namespace murmelo::update {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A self-updating copy of the program at `dir`, whose file VERSION says `version`.
void make_copy(const fs::path& dir, const std::string& version) {
  fs::create_directories(dir);
  write_file(dir / "murmelo", "#!/bin/sh\n");
  fs::permissions(dir / "murmelo", fs::perms::owner_all);
  write_file(dir / kSelfUpdateMarker, "linux-x86_64\n");
  write_file(dir / "VERSION", version + "\n");
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The id of a process that has ended.
pid_t ended_process() {
  const pid_t child = fork();
  // The child exits at once and waitpid reaps it, so the returned id belongs to no running
  // process.
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

std::string staging_of(pid_t pid, const std::string& unique) {
  // For example, pid 4242 and "1-0" give ".murmelo.update-4242-1-0".
  return ".murmelo.update-" + std::to_string(pid) + "-" + unique;
}

TEST(InstallRepair, ACrashBetweenTheTwoRenamesGetsTheProgramsFolderBack) {
  const testing::TempDir root;
  const fs::path program_dir = root / "murmelo";
  make_copy(program_dir, "0.5.4");
  const std::string archive = testing::make_release("0.6.0", "#!/bin/sh\n");

  // An install on a file system without the exchange, whose process dies between the renames.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The seam's callback runs between the two renames, and exiting there with 0 ends the install at
  // that point; reaching _exit(1) means the callback was never called.
  if (child == 0) {
    (void)install_archive(archive, program_dir, {}, SwapSeam{false, [] { _exit(0); }});
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the install did not reach its second rename";
  // Between the renames the old folder has been moved away and the new one is not yet in place,
  // which leaves one staging folder holding previous and murmelo.
  ASSERT_FALSE(fs::exists(program_dir));
  const std::vector<std::string> left = names_in(root.path());
  ASSERT_EQ(left.size(), 1u);
  const fs::path staging = root / left[0];
  // The previous copy runs from there now; started again from there, it still finds its folder.
  EXPECT_EQ(program_dir_of(staging / "previous"), program_dir);
  EXPECT_EQ(program_dir_of(staging / "murmelo"), program_dir);
  EXPECT_EQ(program_dir_of(program_dir), program_dir);

  // Repair moves previous back to the program's folder and deletes the one staging folder.
  const Result<InstallRepair> repair = repair_interrupted_install(program_dir);
  ASSERT_TRUE(repair.ok()) << repair.error();
  EXPECT_TRUE(repair->restored);
  EXPECT_EQ(repair->leftovers_removed, 1);
  EXPECT_EQ(read_file(program_dir / "VERSION"), "0.5.4\n");
  EXPECT_TRUE(updates_itself(program_dir));
  EXPECT_EQ(names_in(root.path()), std::vector<std::string>{"murmelo"});
}

TEST(InstallRepair, WithoutTheExchangeTwoRenamesInstallTheNewCopy) {
  const testing::TempDir root;
  const fs::path program_dir = root / "murmelo";
  make_copy(program_dir, "0.5.4");
  const Result<fs::path> installed = install_archive(testing::make_release("0.6.0", "#!/bin/sh\n"),
                                                     program_dir, {}, SwapSeam{false, {}});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(*installed, program_dir / "murmelo");
  EXPECT_EQ(read_file(program_dir / "VERSION"), "0.6.0\n");
  EXPECT_EQ(names_in(root.path()), std::vector<std::string>{"murmelo"});
}

TEST(InstallRepair, RemovesWhatEndedInstallsLeftAndNothingElse) {
  const pid_t ended = ended_process();
  // This process's parent stays alive while the test runs, so a staging folder under its id counts
  // as an install still in progress.
  const pid_t running = getppid();  // an install in another process that still runs
  struct Case {
    const char* name;
    std::function<void(const fs::path& root)> prepare;
    bool restored;
    int removed;
    std::vector<std::string> left;  // beside the program's folder afterwards, sorted
  };
  // The four removed in the leftovers case are 1-0, 2-0 and 3-0 of the ended process and 4-0 of
  // this one. Kept are the running process's 5-0, a name with no process id, a plain file named
  // like a staging folder, and a folder with another program's prefix.
  const std::vector<Case> cases = {
      {"a normal folder", [](const fs::path&) {}, false, 0, {"murmelo"}},
      {"leftovers beside an intact folder",
       [&](const fs::path& root) {
         // Ended while unpacking; after the exchange; after both renames; and, from before this
         // process started again in its new version, its own.
         make_copy(root / staging_of(ended, "1-0") / "murmelo", "0.6.0");
         make_copy(root / staging_of(ended, "2-0") / "murmelo", "0.5.3");
         make_copy(root / staging_of(ended, "3-0") / "previous", "0.5.3");
         make_copy(root / staging_of(getpid(), "4-0") / "murmelo", "0.5.3");
         make_copy(root / staging_of(running, "5-0") / "murmelo", "0.6.0");
         fs::create_directory(root / ".murmelo.update-notes");
         write_file(root / staging_of(ended, "6-0"), "a file, not a staging folder");
         fs::create_directory(root / ".other.update-1-0");
       },
       false,
       4,
       {".murmelo.update-notes", staging_of(ended, "6-0"), ".other.update-1-0", "murmelo",
        staging_of(running, "5-0")}},
      {"a copy that does not update itself",
       [&](const fs::path& root) {
         // Without the marker the copy is not self-updating, and repair leaves the staging folder
         // alone.
         fs::remove(root / "murmelo" / kSelfUpdateMarker);
         make_copy(root / staging_of(ended, "1-0") / "murmelo", "0.6.0");
       },
       false,
       0,
       {staging_of(ended, "1-0"), "murmelo"}},
      {"no program folder, and no copy aside",
       [&](const fs::path& root) {
         // With no folder and no previous copy to move back, nothing is restored and the staging
         // folder stays.
         fs::remove_all(root / "murmelo");
         make_copy(root / staging_of(ended, "1-0") / "murmelo", "0.6.0");
       },
       false,
       0,
       {staging_of(ended, "1-0")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir root;
    make_copy(root / "murmelo", "0.5.4");
    c.prepare(root.path());
    const Result<InstallRepair> repair = repair_interrupted_install(root / "murmelo");
    ASSERT_TRUE(repair.ok()) << repair.error();
    EXPECT_EQ(repair->restored, c.restored);
    EXPECT_EQ(repair->leftovers_removed, c.removed);
    std::vector<std::string> expected = c.left;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(root.path()), expected);
    // Where the folder exists it still holds 0.5.4: no staging copy, such as the 0.6.0 in 1-0, was
    // moved into it.
    if (fs::exists(root / "murmelo")) {
      EXPECT_EQ(read_file(root / "murmelo" / "VERSION"), "0.5.4\n");
    }
  }
}

}  // namespace
}  // namespace murmelo::update
