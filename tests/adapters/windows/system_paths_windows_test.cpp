/*
 * Checks, on Windows, the folders and host name that make_system_paths reports against what the
 * system itself gives: the APPDATA and TEMP environment variables, the folder of the test
 * executable, and GetComputerNameW. Two helpers read an environment folder and compare folders by
 * identity on disk rather than by spelling, so a difference of case or separators does not fail a
 * test.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/system_paths.h"

namespace murmelo::platform {
namespace {

// An unset variable gives an empty path, which same_folder then reports as no match.
std::filesystem::path environment_folder(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

// The error_code overload of equivalent does not throw: a missing or empty path yields false
// instead.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

TEST(WindowsSystemPaths, DataGoesToTheRoamingApplicationDataFolder) {
  auto paths = make_system_paths();
  ASSERT_TRUE(paths);
  const auto root = paths->user_data_root();
  ASSERT_TRUE(root.ok()) << root.error();
  EXPECT_TRUE(root->is_absolute()) << *root;
  EXPECT_TRUE(std::filesystem::is_directory(*root)) << *root;
  EXPECT_TRUE(same_folder(*root, environment_folder(L"APPDATA"))) << *root;
  EXPECT_EQ(root->filename(), "Roaming");
}

TEST(WindowsSystemPaths, RuntimeFolderIsTheUsersOwnTemporaryFolder) {
  auto paths = make_system_paths();
  const auto runtime = paths->runtime_dir();
  ASSERT_FALSE(runtime.empty());
  EXPECT_TRUE(runtime.is_absolute()) << runtime;
  EXPECT_TRUE(std::filesystem::is_directory(runtime)) << runtime;
  EXPECT_TRUE(same_folder(runtime, environment_folder(L"TEMP"))) << runtime;
  // Joined with a note's name, the path names a file in that folder.
  EXPECT_EQ((runtime / "note").parent_path(), runtime);
}

TEST(WindowsSystemPaths, ExecutableFolderAndHostName) {
  auto paths = make_system_paths();
  const auto dir = paths->executable_dir();
  EXPECT_TRUE(std::filesystem::exists(dir / "test_adapters.exe")) << dir;
  wchar_t netbios[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // The size goes in as the buffer's length in characters and comes back as the length of the name
  // without its terminating null.
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(netbios, &size));
  const std::string host = paths->host_name();
  ASSERT_FALSE(host.empty());
  // The short NetBIOS name is the host name cut to 15 characters, in capitals.
  std::string upper = host.substr(0, MAX_COMPUTERNAME_LENGTH);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(upper, std::filesystem::path(std::wstring(netbios, size)).string());
}

}  // namespace
}  // namespace murmelo::platform
