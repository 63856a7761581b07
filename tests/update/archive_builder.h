#pragma once

// Release archives built in memory for tests, including the kinds of entries a hostile archive
// would carry.

#include <string>
#include <vector>

namespace murmelo::testing {

struct ArchiveEntry {
  enum class Kind { kFile, kFolder, kSymlink, kHardlink, kFifo };
  std::string name;
  Kind kind = Kind::kFile;
  std::string content;  // a file's bytes, or a link's target
  int mode = 0644;
};

// A gzip-compressed tar archive of `entries`, in order.
std::string make_tar_gz(const std::vector<ArchiveEntry>& entries);

// A self-updating copy of the program as the release archive holds it: the folder "murmelo" with
// a "murmelo" that is a shell script (`script`), the marker and a data file naming `version`.
std::string make_release(const std::string& version, const std::string& script);

}  // namespace murmelo::testing
