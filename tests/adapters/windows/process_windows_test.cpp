#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "adapters/windows/wide_text.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace murmelo::platform {
namespace {

using testing::read_file;
using testing::TempDir;

std::filesystem::path this_program() {
  wchar_t name[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, name, MAX_PATH);
  return name;
}

// This test program, started again to run only `filter`, with `environment` added to ours and its
// standard output into `output` (when given).
struct Started {
  HANDLE process = nullptr;
  DWORD id = 0;
};
Started start_this_program(const std::string& filter, const std::wstring& variable,
                           const std::wstring& value, HANDLE output) {
  std::wstring line = L"\"" + this_program().wstring() + L"\" --gtest_also_run_disabled_tests " +
                      L"--gtest_filter=" + std::wstring(filter.begin(), filter.end());
  SetEnvironmentVariableW(variable.c_str(), value.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (output != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION started{};
  const BOOL created = CreateProcessW(nullptr, line.data(), nullptr, nullptr, output != nullptr, 0,
                                      nullptr, nullptr, &startup, &started);
  SetEnvironmentVariableW(variable.c_str(), nullptr);
  if (!created) return {};
  CloseHandle(started.hThread);
  return {started.hProcess, started.dwProcessId};
}

const std::vector<std::string> kAwkwardArguments = {
    "--hidden",    "two words",         "",          "quote\"inside",
    "ends with\\", "back\\\\\"slashes", "tab\there", "\u00fcn\u00efc\u00f6d\u00e9"};

// The program this test replaces itself with: it writes down its arguments and what the
// environment brought, says hello on the standard output it was given, and ends with code 7.
TEST(WindowsProcess, DISABLED_ReplacedProgram) {
  const char* out = std::getenv("MURMELO_TEST_REPLACED_OUT");
  ASSERT_NE(out, nullptr);
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::FILE* file = _wfopen(std::filesystem::path(out).c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  // The arguments after the program and the two test filter flags, one per line.
  for (int i = 3; i < count; ++i) {
    const std::string argument = windows::to_utf8(arguments[i]);
    std::fprintf(file, "[%s]\n", argument.c_str());
  }
  std::fclose(file);
  LocalFree(arguments);
  std::printf("hello from the new program\n");
  std::fflush(stdout);
  std::exit(7);
}

// The program that replaces itself: its arguments are those of the replaced program's run.
TEST(WindowsProcess, DISABLED_ReplacingProgram) {
  std::vector<std::string> arguments = {"--gtest_also_run_disabled_tests",
                                        "--gtest_filter=WindowsProcess.DISABLED_ReplacedProgram"};
  arguments.insert(arguments.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
  // Named without ".exe", as murmeloctl names its companion.
  const Status replaced = replace_process(this_program().replace_extension(), arguments);
  FAIL() << "still here: " << replaced.error();
}

TEST(WindowsProcess, ReplacingStartsTheProgramWithTheSameArgumentsAndOutputAndEndsWithItsCode) {
  TempDir dir;
  const auto out = dir / "arguments";
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const Started replacing =
      start_this_program("WindowsProcess.DISABLED_ReplacingProgram", L"MURMELO_TEST_REPLACED_OUT",
                         out.wstring(), write_end);
  CloseHandle(write_end);
  ASSERT_NE(replacing.process, nullptr);
  std::string output;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    output.append(buffer, got);
  }
  CloseHandle(read_end);
  ASSERT_EQ(WaitForSingleObject(replacing.process, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(replacing.process, &code);
  CloseHandle(replacing.process);

  EXPECT_EQ(code, 7u) << output;
  EXPECT_NE(output.find("hello from the new program"), std::string::npos) << output;
  std::string expected;
  for (const std::string& argument : kAwkwardArguments) expected += "[" + argument + "]\n";
  EXPECT_EQ(read_file(out), expected);
}

TEST(WindowsProcess, KnowsWhichProcessesRun) {
  EXPECT_EQ(current_process_id(), static_cast<long>(GetCurrentProcessId()));
  EXPECT_TRUE(process_exists(current_process_id()));
  EXPECT_FALSE(process_exists(0));
  EXPECT_FALSE(process_exists(-5));

  // A process that has ended is gone, even while a handle to it is still held.
  const Started ended = start_this_program("NoSuchTest", L"MURMELO_TEST_UNUSED", L"1", nullptr);
  ASSERT_NE(ended.process, nullptr);
  ASSERT_EQ(WaitForSingleObject(ended.process, 60000), WAIT_OBJECT_0);
  EXPECT_FALSE(process_exists(static_cast<long>(ended.id)));
  CloseHandle(ended.process);
  EXPECT_FALSE(process_exists(static_cast<long>(ended.id)));
}

}  // namespace
}  // namespace murmelo::platform
