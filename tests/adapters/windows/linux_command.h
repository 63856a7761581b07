#pragma once

// A command of the Linux side, run from a test under wine: `start /unix` runs /bin/sh on a script
// whose output and exit status land in files the test reads back through wine's Z: drive. This is
// how the tests ask the test desktop's own tools (pactl, paplay) what they see.

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_environment.h"

namespace murmelo::testing {

struct LinuxOutput {
  bool ok = false;   // the command ran and exited with 0
  std::string text;  // its standard output and errors
};

// The Windows name of a Linux path.
inline std::string z_drive_path(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

inline std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline LinuxOutput run_linux(const std::string& command) {
  static std::atomic<int> counter{0};
  const char* scratch = std::getenv("MURMELO_TEST_ENV_DIR");
  const std::string base = std::string(scratch != nullptr ? scratch : "/tmp") + "/linux-command-" +
                           std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
  const std::string script = base + ".sh", output = base + ".out", status = base + ".status";
  {
    std::ofstream out(z_drive_path(script), std::ios::binary);
    // The status appears in one step, once the output is complete.
    out << "(" << command << ") >'" << output << "' 2>&1\necho $? >'" << status << ".part'\nmv '"
        << status << ".part' '" << status << "'\n";
  }
  // `start` returns as soon as the Linux program runs (wine cannot wait for one): the status file
  // says when it ended.
  std::system(("start /unix /bin/sh " + script).c_str());
  const DWORD started = GetTickCount();
  while (GetFileAttributesA(z_drive_path(status).c_str()) == INVALID_FILE_ATTRIBUTES &&
         GetTickCount() - started < 60'000) {
    Sleep(10);
  }
  LinuxOutput result;
  result.text = read_whole_file(z_drive_path(output));
  result.ok = read_whole_file(z_drive_path(status)).rfind("0\n", 0) == 0;
  for (const auto& path : {script, output, status}) DeleteFileA(z_drive_path(path).c_str());
  return result;
}

// The test desktop's sound server answers and has its virtual devices.
inline bool sound_server_ready() {
  const LinuxOutput sinks = run_linux("pactl list short sinks");
  return sinks.ok && sinks.text.find("micfeed") != std::string::npos &&
         sinks.text.find("speakers") != std::string::npos;
}

}  // namespace murmelo::testing

// First statement of a test (or SetUp) that needs the test desktop's sound server.
#define MURMELO_REQUIRE_LINUX_SOUND_SERVER()                                       \
  do {                                                                             \
    if (!::murmelo::testing::sound_server_ready()) {                               \
      if (::murmelo::testing::in_test_environment()) {                             \
        FAIL() << "MURMELO_TEST_ENV=1 but the test sound server is missing";       \
      }                                                                            \
      GTEST_SKIP() << "no test sound server (run inside scripts/test-windows.sh)"; \
    }                                                                              \
  } while (false)
