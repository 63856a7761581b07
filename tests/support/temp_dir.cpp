/*
 * Makes each test a uniquely named folder under the system temporary directory and removes it with
 * everything inside. `UsualUmask` swaps the process umask for 022 while it lives and then puts the
 * saved mask back. `read_file` and `write_file` move whole files as raw bytes.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

namespace murmelo::testing {

TempDir::TempDir() {
  // A process-wide counter keeps names apart even if `random_device` repeats a value.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  path_ = base / ("murmelo-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Owner rights are added first so that `remove_all` can enter and delete folders a test made
  // unreadable. Errors are ignored, so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// `umask` returns the previous mask, which the destructor restores.
UsualUmask::UsualUmask() : saved_(::umask(022)) {}

UsualUmask::~UsualUmask() {
  ::umask(static_cast<mode_t>(saved_));
}

std::string read_file(const std::filesystem::path& file) {
  // A file that cannot be opened yields an empty string, since nothing is copied from its buffer.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  // Truncates any existing file, so the file holds exactly `bytes` afterwards.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace murmelo::testing
