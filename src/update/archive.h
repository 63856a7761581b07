#pragma once

// Unpacking a release archive (a gzip-compressed tar file held in memory) into a folder.
//
// Only folders and regular files are taken: an entry that is a link of either kind, a device or a
// pipe, or whose name is absolute or has a ".." part, fails the whole archive, so nothing it holds
// can land outside the folder. Files keep their execute bits and lose set-id and sticky bits.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace murmelo::update {

struct UnpackLimits {
  std::uint64_t max_total_bytes = 1ull << 30;  // the sum of the files' sizes
  std::uint64_t max_entries = 10'000;
};

// Unpacks into `destination`, an existing folder. On failure some entries may have been written:
// the caller removes the folder.
Status unpack_archive(std::string_view archive, const std::filesystem::path& destination,
                      const UnpackLimits& limits = {});

}  // namespace murmelo::update
