#pragma once

// Installing a verified release archive over the running copy of the program.
//
// The per-user archive unpacks into one folder, "murmelo", that holds the program and the file
// kSelfUpdateMarker. Only a copy whose folder carries that file, and whose folder and the folder
// above it the user may write, updates itself; every other copy (the .deb under /usr, a build
// tree) is left to whatever installed it.
//
// The archive is unpacked into a new folder beside the running one and checked; then the two
// folders swap places in one rename, so a failure at any step before it leaves the running copy as
// it was, and after it the new copy is complete. A file system that cannot exchange two folders
// takes two renames, and a crash between them leaves the program's folder aside until the next
// start puts it back (install_repair.h).

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "update/archive.h"

namespace murmelo::update {

inline constexpr const char* kSelfUpdateMarker = "self-update";
inline constexpr const char* kProgramFileName = "murmelo";

// Whether the copy of the program in `program_dir` may replace itself.
bool updates_itself(const std::filesystem::path& program_dir);

// How the two folders change places. Tests take the two renames a file system without the exchange
// needs, and may end the process between them as a crash would.
struct SwapSeam {
  bool try_exchange = true;
  std::function<void()> between_renames;
};

// Unpacks `archive`, checks it holds one folder with the program and the marker, and swaps it in
// for `program_dir`. Returns the new program's executable (under `program_dir`). The old copy is
// removed afterwards; the running process keeps its open files.
Result<std::filesystem::path> install_archive(std::string_view archive,
                                              const std::filesystem::path& program_dir,
                                              const UnpackLimits& limits = {},
                                              const SwapSeam& seam = {});

}  // namespace murmelo::update
