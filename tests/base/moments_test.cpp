#include "base/moments.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace murmelo::testing {
namespace {

// The benchmarks read the moments from standard error while the paste and the history write
// report theirs at the same time: each report must stay one whole line.
TEST(Moments, ReportsFromSeveralThreadsStayWholeLines) {
#if defined(_WIN32)
  _putenv_s("MURMELO_REPORT_MOMENTS", "1");
#else
  ::setenv("MURMELO_REPORT_MOMENTS", "1", 1);
#endif
  TempDir dir;
  const std::string path = (dir / "stderr").string();
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(saved, 0);
  ASSERT_GE(file, 0);
  ::dup2(file, 2);
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([i] {
        const std::string what = "step number " + std::to_string(i);
        for (int n = 0; n < kEach; ++n) report_moment(what);
      });
    }
  }
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(file);

  const std::regex whole("murmelo: step number [0-9] at [0-9]+ ms");
  std::ifstream in(path);
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    ASSERT_TRUE(std::regex_match(line, whole)) << line;
  }
  EXPECT_EQ(lines, kThreads * kEach);
}

}  // namespace
}  // namespace murmelo::testing
