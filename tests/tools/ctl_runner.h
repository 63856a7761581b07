#pragma once

// Runs the built murmeloctl as a user's script would, and keeps what it printed.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>

#include <map>
#else
#include <sys/wait.h>
#endif

namespace murmelo::testing {

struct CtlRun {
  int code = -1;
  std::string out;
  std::string err;
};

#if defined(_WIN32)

inline std::wstring widened(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          static_cast<int>(wide.size()))));
  return wide;
}

// `word` as one argument of a Windows command line, as the C runtime splits it again: backslashes
// are literal except before a quote, where they and the quote are escaped.
inline std::wstring command_line_word(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// The program's path as Windows names it: the build passes the path on the build machine, which
// wine shows under drive Z:.
inline std::wstring ctl_program() {
  std::wstring path = widened(MURMELOCTL_PATH);
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  return path;
}

// This process's environment with `env`'s NAME=value words set, as a Windows environment block.
inline std::wstring environment_block(const std::vector<std::string>& env) {
  std::map<std::wstring, std::wstring> variables;
  wchar_t* own = GetEnvironmentStringsW();
  for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    const std::size_t equals = text.find(L'=', 1);
    if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  FreeEnvironmentStringsW(own);
  for (const std::string& word : env) {
    const std::wstring text = widened(word);
    const std::size_t equals = text.find(L'=');
    variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  std::wstring block;
  for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
  return block + L'\0';
}

inline HANDLE inheritable_file(const std::filesystem::path& file, DWORD access, DWORD creation) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  return CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs murmeloctl with `args` and no input; `env` holds NAME=value words set for it alone. Its
// output passes through two files in `io`.
inline CtlRun run_murmeloctl(const std::vector<std::string>& args, const std::filesystem::path& io,
                             const std::vector<std::string>& env = {}) {
  std::wstring command = command_line_word(ctl_program());
  for (const auto& arg : args) command += L" " + command_line_word(widened(arg));
  std::wstring block = environment_block(env);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = inheritable_file(io / "out", GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = inheritable_file(io / "err", GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION process{};
  CtlRun result;
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     block.data(), nullptr, &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.code = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    CloseHandle(handle);
  }
  result.out = read_file(io / "out");
  result.err = read_file(io / "err");
  return result;
}

#else

// `word` as one word of a POSIX shell command line.
inline std::string shell_quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs murmeloctl with `args` and no input; `env` holds NAME=value words set for it alone. Its
// output passes through two files in `io`.
inline CtlRun run_murmeloctl(const std::vector<std::string>& args, const std::filesystem::path& io,
                             const std::vector<std::string>& env = {}) {
  std::string command = "env";
  for (const auto& word : env) command += " " + shell_quoted(word);
  command += " " + shell_quoted(MURMELOCTL_PATH);
  for (const auto& arg : args) command += " " + shell_quoted(arg);
  command += " >" + shell_quoted(io / "out") + " 2>" + shell_quoted(io / "err") + " </dev/null";
  const int status = std::system(command.c_str());
  CtlRun result;
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file(io / "out");
  result.err = read_file(io / "err");
  return result;
}

#endif

}  // namespace murmelo::testing
