/*
 * Tests XdgUrlOpener against a shell script named xdg-open placed first on PATH. The script writes
 * its argument count and arguments to the file named by MURMELO_TEST_XDG_OUT and its environment
 * to that name plus ".env". It exits with MURMELO_TEST_XDG_EXIT, or 0 when that is unset. SetUp
 * builds a directory and PATH for each test and TearDown restores both, so every test sees only
 * its own files.
 */
#include "adapters/freedesktop/url_opener_xdg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace murmelo::platform {
namespace {

std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A stand-in for xdg-open first on PATH that writes down the arguments it was given.
class XdgOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name carries the process id and the test name, so concurrent runs and separate
    // tests do not share files.
    dir_ = std::filesystem::temp_directory_path() /
           ("murmelo-xdg-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    const auto script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                             "printf '%s\\n' \"$#\" \"$@\" > \"$MURMELO_TEST_XDG_OUT\"\n"
                             "env > \"$MURMELO_TEST_XDG_OUT.env\"\n"
                             "exit \"${MURMELO_TEST_XDG_EXIT:-0}\"\n";
    ::chmod(script.c_str(), 0755);
    // An unset PATH is saved as empty, and TearDown then sets PATH to the empty string.
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
    ::setenv("MURMELO_TEST_XDG_OUT", (dir_ / "args").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("MURMELO_TEST_XDG_OUT");
    ::unsetenv("MURMELO_TEST_XDG_EXIT");
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::string saved_path_;
  XdgUrlOpener opener_;
};

TEST_F(XdgOpen, PassesTheAddressAsOneArgumentThatNoShellSees) {
  const std::string marker = (dir_ / "pwned").string();
  // The address mixes ";", "$()", backticks and quotes, and a shell reading any of them would
  // create the marker file. The script must report exactly one argument equal to the address, and
  // the marker must not exist.
  const std::string url = "https://quorvane.example/murmelo/help?a=1&b=2;touch " + marker +
                          "$(touch " + marker + ")`touch " + marker + "`' \"";
  ASSERT_TRUE(opener_.open(url).ok());
  EXPECT_EQ(slurp(dir_ / "args"), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// The program's settings for its own web engine stay with it; the rest of its environment (the
// display, the session bus) is what the browser needs.
TEST_F(XdgOpen, TheBrowserGetsTheEnvironmentWithoutTheProgramsEngineSettings) {
  ::setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 1);
  // The variable is set around this call only. The .env file then shows that the opener dropped it
  // while passing on the rest, such as MURMELO_TEST_XDG_OUT.
  ASSERT_TRUE(opener_.open("https://quorvane.example/").ok());
  ::unsetenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR");
  const std::string environment = slurp(dir_ / "args.env");
  EXPECT_EQ(environment.find("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR"), std::string::npos);
  EXPECT_NE(environment.find("MURMELO_TEST_XDG_OUT="), std::string::npos);
}

TEST_F(XdgOpen, ReportsABrowserThatCouldNotBeStarted) {
  ::setenv("MURMELO_TEST_XDG_EXIT", "3", 1);
  const Status failed = opener_.open("https://quorvane.example/");
  ASSERT_FALSE(failed.ok());
  // The exit status 3 must appear in the error text.
  EXPECT_NE(failed.error().find("3"), std::string::npos);

  // An address that would read as an option never reaches xdg-open.
  ::unsetenv("MURMELO_TEST_XDG_EXIT");
  // args is removed first, so its absence proves the script never ran for an address beginning
  // with "--".
  std::filesystem::remove(dir_ / "args");
  EXPECT_FALSE(opener_.open("--help").ok());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "args"));

  ::setenv("PATH", dir_.c_str(), 1);
  std::filesystem::remove(dir_ / "xdg-open");
  EXPECT_FALSE(opener_.open("https://quorvane.example/").ok());
}

}  // namespace
}  // namespace murmelo::platform
