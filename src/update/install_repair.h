#pragma once

// Putting the program's folder right after a crash in the middle of installing an update.
//
// On a file system that cannot exchange two folders in one step, an install swaps them in two
// renames: the running copy into the staging folder, then the new copy in its place. A crash
// between the two leaves no program folder at all; a crash at any other moment leaves the staging
// folder beside it. Both are mended at the next start, before anything reads the folder.

#include <filesystem>

#include "base/result.h"

namespace murmelo::update {

struct InstallRepair {
  bool restored = false;      // the program's folder was missing and its previous copy was put back
  int leftovers_removed = 0;  // staging folders of installs that ended without removing them
};

// Mends `program_dir` (see program_dir_of in install_layout.h for a copy started from elsewhere):
// when the folder is missing and an install had moved it aside, moves it back; then removes the
// staging folders of installs that no longer run. Touches nothing beside a copy that does not
// update itself. Fails only when the folder is missing, its copy is aside, and it cannot be moved
// back.
Result<InstallRepair> repair_interrupted_install(const std::filesystem::path& program_dir);

}  // namespace murmelo::update
