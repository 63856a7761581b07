#include <fcntl.h>
#include <io.h>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "adapters/windows/system_error_text.h"
#include "adapters/windows/wide_text.h"
#include "platform/process.h"

namespace murmelo::platform {
namespace {

// One argument as the C runtime's (and CommandLineToArgvW's) parser reads it back: quoted when it
// is empty or holds a space, a tab or a quote; a run of backslashes doubled where a quote follows.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The standard handles this process has, made inheritable, each once.
std::vector<HANDLE> standard_handles() {
  std::vector<HANDLE> handles;
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    if (std::find(handles.begin(), handles.end(), handle) != handles.end()) continue;
    if (SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      handles.push_back(handle);
    }
  }
  return handles;
}

}  // namespace

// Windows cannot run another program in this process, so the nearest: the new program starts with
// the same arguments, environment, working folder and standard handles, and this process waits
// for it and ends with its exit code, running nothing more of its own. Whoever started us (a
// shell, a key binding, a script) so still sees one process that ends when the new program ends,
// with its code and output. What differs: the new program has an id of its own, and this process
// stays alive (idle) meanwhile, so the caller must first give up what the new program needs for
// itself (its windows, the single-instance claim, listening sockets). Only the standard handles
// are inherited. An executable named without an extension is found with ".exe" added.
Status replace_process(const std::filesystem::path& executable,
                       const std::vector<std::string>& arguments) {
  std::filesystem::path program = executable;
  std::error_code error;
  if (!program.has_extension() && !std::filesystem::exists(program, error)) {
    program += ".exe";
  }
  std::wstring line;
  append_argument(line, program.wstring());
  for (const std::string& argument : arguments) append_argument(line, windows::to_wide(argument));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  std::vector<HANDLE> inherited = standard_handles();
  std::vector<BYTE> attribute_storage;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (!inherited.empty()) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attribute_storage.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                    inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        startup.lpAttributeList = list;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
      } else {
        DeleteProcThreadAttributeList(list);
      }
    }
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.StartupInfo.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }

  std::fflush(nullptr);
  PROCESS_INFORMATION started{};
  const BOOL created =
      CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, !inherited.empty(), flags,
                     nullptr, nullptr, &startup.StartupInfo, &started);
  const DWORD create_error = GetLastError();
  if (startup.lpAttributeList != nullptr) DeleteProcThreadAttributeList(startup.lpAttributeList);
  if (!created) {
    return fail("Could not start " + windows::to_utf8(program.wstring()) + ": " +
                system_error_text(create_error));
  }
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(started.hProcess, &code);
  // No destructors, handlers or library clean-up of ours run after the new program: as after an
  // exec, this process's own state is gone.
  TerminateProcess(GetCurrentProcess(), code);
  return fail("Could not end after " + windows::to_utf8(program.wstring()));
}

std::vector<std::string> start_command_line_program(int, char**) {
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(windows::to_utf8(words[i]));
  LocalFree(words);
  return arguments;
}

long current_process_id() {
  return static_cast<long>(GetCurrentProcessId());
}

bool process_exists(long id) {
  if (id <= 0) return false;
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  // A process that has ended can still be opened while anyone holds a handle to it.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

}  // namespace murmelo::platform
