#pragma once

// A fresh folder for one test, removed afterwards.

#include <filesystem>
#include <string>

namespace murmelo::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// While it lives, new files and folders get the rights a usual desktop session gives them (umask
// 022: readable by everyone), whatever the test runner was started with.
class UsualUmask {
 public:
  UsualUmask();
  ~UsualUmask();
  UsualUmask(const UsualUmask&) = delete;
  UsualUmask& operator=(const UsualUmask&) = delete;

 private:
  unsigned saved_;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& bytes);

}  // namespace murmelo::testing
