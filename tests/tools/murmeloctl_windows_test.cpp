// murmeloctl.exe as a Windows user runs it: signing in through the browser's return to its own
// loopback listener, the account's status, a text through the program's processing, a queued
// recording recovered into the history, and the doctor's view of the desktop, against the local
// service on a loopback port and with the device token in the Credential Manager.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "local_service.h"
#include "tools/ctl_runner.h"
#include "tools/ctl_service_fixture.h"

namespace murmelo {
namespace {

using local_service::Reply;
using testing::CtlRun;

// murmeloctl running while the test acts on what it prints: its standard output is a pipe.
class RunningCtl {
 public:
  RunningCtl(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end_, &write_end, &inherit, 0)) return;
    SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = testing::command_line_word(testing::ctl_program());
    for (const auto& arg : args)
      command += L" " + testing::command_line_word(testing::widened(arg));
    std::wstring block = testing::environment_block(env);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = testing::inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                   block.data(), nullptr, &startup, &process_);
    CloseHandle(startup.hStdInput);
    CloseHandle(write_end);
  }
  ~RunningCtl() {
    if (process_.hProcess != nullptr) {
      TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    if (read_end_ != nullptr) CloseHandle(read_end_);
  }

  // The next line it prints, without its end; nothing once it closed its output.
  std::optional<std::string> line() {
    std::string text;
    char c = 0;
    DWORD read = 0;
    while (ReadFile(read_end_, &c, 1, &read, nullptr) && read == 1) {
      if (c == '\n') return text;
      if (c != '\r') text += c;
    }
    if (text.empty()) return std::nullopt;
    return text;
  }

  // Everything else it prints, and its exit code.
  int finish(std::string& rest) {
    while (auto next = line()) rest += *next + "\n";
    WaitForSingleObject(process_.hProcess, 60'000);
    DWORD code = 1;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
  }

 private:
  HANDLE read_end_ = nullptr;
  PROCESS_INFORMATION process_{};
};

// What the browser does with the sign-in page: follows it back to the caller's listener.
long browse(const std::string& url) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION,
      +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

class MurmeloctlOnWindows : public testing::CtlAgainstLocalService {
 protected:
  void SetUp() override {
    CtlAgainstLocalService::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(credentials_->remove().ok());
  }
};

TEST_F(MurmeloctlOnWindows, SignsInThroughTheBrowserAndKeepsTheTokenInTheCredentialManager) {
  EXPECT_NE(run({"status"}).out.find("signed in: no"), std::string::npos);

  RunningCtl login(with_data_dir({"login", "--no-browser"}), service_env());
  const std::optional<std::string> first = login.line();
  ASSERT_TRUE(first && first->starts_with("Sign in at: ")) << first.value_or("(nothing)");
  EXPECT_EQ(browse(first->substr(std::string("Sign in at: ").size())), 200);
  std::string rest;
  EXPECT_EQ(login.finish(rest), 0) << rest;
  EXPECT_NE(rest.find("Signed in."), std::string::npos) << rest;

  const std::optional<std::string> token = credentials_->read();
  ASSERT_TRUE(token.has_value());
  EXPECT_FALSE(token->empty());
  const CtlRun status = run({"status"});
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_NE(status.out.find("signed in: yes"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("answers"), std::string::npos) << status.out;

  const CtlRun logout = run({"logout"});
  EXPECT_EQ(logout.code, 0) << logout.err;
  EXPECT_FALSE(credentials_->read().has_value());
}

TEST_F(MurmeloctlOnWindows, ProcessesTextAndRecoversAQueuedRecordingIntoTheHistory) {
  ASSERT_TRUE(credentials_->write(service_->issue_token()).ok());
  ASSERT_EQ(run({"add-entry", "snippet", "brb", "be right back"}).code, 0);
  const CtlRun processed = run({"process", "brb", "--app", "notepad"});
  EXPECT_EQ(processed.code, 0) << processed.err;
  EXPECT_NE(processed.out.find("be right back"), std::string::npos) << processed.out;

  // A dictation left in the queue while the service could not be reached, as the program leaves
  // it: its raw samples and its description.
  const auto pending = data_ / "pending";
  std::filesystem::create_directories(pending);
  std::string samples;
  for (int i = 0; i < 32'000; ++i) {
    const std::int16_t sample = (i / 20) % 2 ? 300 : -300;
    samples += static_cast<char>(sample & 0xff);
    samples += static_cast<char>((sample >> 8) & 0xff);
  }
  testing::write_file(pending / "1700000000000.pcm", samples);
  testing::write_file(pending / "1700000000000.json",
                      R"({"id":"1700000000000","kind":"dictation","created":1700000000000,)"
                      R"("app":"notepad","category":"other","seconds":2})");
  recognizer_->add_script({{std::nullopt, Reply::message(local_service::tokens_message(
                                              {{"queued while offline"}}, /*finished=*/true))}});
  const CtlRun recovered = run({"recover"});
  EXPECT_EQ(recovered.code, 0) << recovered.err;

  const CtlRun history = run({"history"});
  EXPECT_EQ(history.code, 0) << history.err;
  EXPECT_NE(history.out.find("queued while offline"), std::string::npos) << history.out;
  EXPECT_EQ(run({"pending"}).out, "[]\n");
}

TEST_F(MurmeloctlOnWindows, TheDoctorNamesTheWindowsFacilitiesAndTheDataFolder) {
  const CtlRun doctor = run({"doctor"});
  for (const char* line :
       {"display session: ok (Windows)", "dictation shortcut: ok (a low-level keyboard hook)",
        "paste keystroke: ok (SendInput)", "clipboard: ok (the Windows clipboard)"}) {
    EXPECT_NE(doctor.out.find(line), std::string::npos) << line << "\n" << doctor.out;
  }
  EXPECT_NE(doctor.out.find(path_utf8(data_.path())), std::string::npos) << doctor.out;

  const CtlRun help = testing::run_murmeloctl({"--help"}, io_.path());
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("\\app.murmelo.Murmelo"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace murmelo
