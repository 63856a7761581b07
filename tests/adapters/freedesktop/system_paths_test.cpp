/*
 * Tests LinuxSystemPaths against controlled environment variables. ScopedEnv sets or removes
 * XDG_DATA_HOME and HOME for one case and puts the previous value back when it is destroyed, so no
 * case leaks into another or into later tests.
 */
#include "adapters/freedesktop/system_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace murmelo {
namespace {

// Sets (or, with nullopt, removes) an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  // The old value is saved before anything changes. A variable that was unset stays nullopt and is
  // removed again by the destructor.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // The pointer is kept as given, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LinuxSystemPaths, DataRootFollowsXdgThenHome) {
  struct Case {
    const char* what;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;
  } cases[] = {
      {"absolute XDG_DATA_HOME", "/srv/data", "/home/ana", "/srv/data"},
      {"relative XDG_DATA_HOME is ignored", "data", "/home/ana", "/home/ana/.local/share"},
      {"empty XDG_DATA_HOME", "", "/home/ana", "/home/ana/.local/share"},
      {"no XDG_DATA_HOME", std::nullopt, "/home/ana", "/home/ana/.local/share"},
  };
  // Both ScopedEnv objects live for one iteration only, so each case starts from the original
  // environment. The paths object is made after the variables are set.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    platform::LinuxSystemPaths paths;
    auto root = paths.user_data_root();
    ASSERT_TRUE(root.ok()) << root.error();
    EXPECT_EQ(*root, c.expected);
  }
}

// With neither variable set, the root must still be absolute and end in "share", so the home
// folder cannot come from HOME here.
TEST(LinuxSystemPaths, WithoutHomeTheAccountsHomeFolderIsUsed) {
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  platform::LinuxSystemPaths paths;
  auto root = paths.user_data_root();
  ASSERT_TRUE(root.ok()) << root.error();
  EXPECT_TRUE(root->is_absolute()) << *root;
  EXPECT_EQ(root->filename(), "share");
}

// executable_dir must hold the test binary test_adapters, and host_name must not be empty.
TEST(LinuxSystemPaths, ExecutableFolderAndHostName) {
  platform::LinuxSystemPaths paths;
  const auto dir = paths.executable_dir();
  EXPECT_TRUE(std::filesystem::exists(dir / "test_adapters")) << dir;
  EXPECT_FALSE(paths.host_name().empty());
}

}  // namespace
}  // namespace murmelo
