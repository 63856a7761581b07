// murmeloctl transcribe, run as built against the local service on a loopback port, with the
// device token in the session's Secret Service as `murmeloctl login` leaves it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/recording_file.h"
#include "local_service.h"
#include "platform/credential_store.h"
#include "recognition_endpoint.h"
#include "recognizer.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "tools/ctl_runner.h"

namespace murmelo {
namespace {

using local_service::Reply;
using local_service::ScriptStep;
using local_service::Token;
using testing::TempDir;

using testing::in_test_environment;

using testing::CtlRun;

class TranscribeCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    const platform::CredentialStoreHealth health = platform::check_credential_store();
    if (!health.reachable || !health.unlocked) {
      if (in_test_environment()) FAIL() << "no usable Secret Service: " << health.detail;
      GTEST_SKIP() << "no usable Secret Service: " << health.detail;
    }
    saved_ = credentials_->read();

    auto started = local_service::LocalService::start({});
    ASSERT_TRUE(started.ok()) << started.error();
    service_ = std::move(started).value();
    recognizer_ = std::make_shared<local_service::ScriptedRecognizer>();
    local_service::RecognitionEndpoint::install(*service_, recognizer_);
    ASSERT_TRUE(credentials_->write(service_->issue_token()).ok());
  }

  void TearDown() override {
    if (!service_) return;
    if (saved_) {
      EXPECT_TRUE(credentials_->write(*saved_).ok());
    } else {
      EXPECT_TRUE(credentials_->remove().ok());
    }
  }

  // Runs murmeloctl on this test's data folder against the local service (or `service_url`).
  CtlRun run(const std::vector<std::string>& args, std::optional<std::string> service_url = {}) {
    const std::string base = service_url.value_or(service_->base_url());
    const std::string stt =
        "ws://127.0.0.1:" + std::to_string(service_->port()) + "/transcribe-websocket";
    std::vector<std::string> words = {"--data-dir", data_.path().string()};
    words.insert(words.end(), args.begin(), args.end());
    return testing::run_murmeloctl(words, io_.path(),
                                   {"MURMELO_SERVICE_URL=" + base, "MURMELO_STT_URL=" + stt});
  }

  // Two seconds of a quiet tone as a WAV file in the program's own format.
  std::string wav_file() {
    std::vector<std::int16_t> samples(32'000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 20) % 2 ? 300 : -300;
    const std::vector<std::uint8_t> header = audio::wav_header(samples.size() * 2);
    std::string bytes(header.begin(), header.end());
    for (const std::int16_t sample : samples) {
      bytes += static_cast<char>(sample & 0xff);
      bytes += static_cast<char>((sample >> 8) & 0xff);
    }
    const std::string path = (io_ / "speech.wav").string();
    testing::write_file(path, bytes);
    return path;
  }

  std::unique_ptr<platform::CredentialStore> credentials_ = platform::make_credential_store();
  std::optional<std::string> saved_;
  std::unique_ptr<local_service::LocalService> service_;
  std::shared_ptr<local_service::ScriptedRecognizer> recognizer_;
  TempDir io_;
  TempDir data_;
};

TEST_F(TranscribeCommand, PrintsTheTranscriptOfADictationAndOfAMeeting) {
  const std::string file = wav_file();
  recognizer_->add_script(
      {{std::nullopt, Reply::message(local_service::tokens_message({{"hello "}, {"from the file"}},
                                                                   /*finished=*/true))}});
  CtlRun dictation = run({"transcribe", file});
  EXPECT_EQ(dictation.code, 0) << dictation.err;
  EXPECT_EQ(dictation.out, "hello from the file\n");

  recognizer_->add_script(
      {{std::nullopt, Reply::message(local_service::tokens_message(
                          {{"hi", true, "1"}, {"there", true, 2}}, /*finished=*/true))}});
  CtlRun meeting = run({"transcribe", file, "--meeting"});
  EXPECT_EQ(meeting.code, 0) << meeting.err;
  EXPECT_EQ(meeting.out, "Speaker 1: hi\n\nSpeaker 2: there\n");
  const auto sessions = service_->sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].kind, "dictation");
  EXPECT_EQ(sessions[1].kind, "meeting");
  ASSERT_TRUE(sessions[1].ended_seconds);
  EXPECT_DOUBLE_EQ(*sessions[1].ended_seconds, 2.0);
}

TEST_F(TranscribeCommand, FailuresExitWithTheirMessage) {
  const std::string file = wav_file();
  service_->queue_answer("app/session", local_service::Answer::json_answer(
                                            403, {{"error", "Your plan has no minutes left."}}));
  CtlRun refused = run({"transcribe", file});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("Your plan has no minutes left."), std::string::npos) << refused.err;

  CtlRun unreachable = run({"transcribe", file}, "http://127.0.0.1:9/");
  EXPECT_EQ(unreachable.code, 1);
  EXPECT_NE(unreachable.err.find("cannot be reached"), std::string::npos) << unreachable.err;

  const std::string not_audio = (io_ / "notes.wav").string();
  testing::write_file(not_audio, std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
  CtlRun bad_file = run({"transcribe", not_audio});
  EXPECT_EQ(bad_file.code, 1);
  EXPECT_NE(bad_file.err.find("16 kHz mono"), std::string::npos) << bad_file.err;

  ASSERT_TRUE(credentials_->remove().ok());
  CtlRun signed_out = run({"transcribe", file});
  EXPECT_EQ(signed_out.code, 1);
  EXPECT_NE(signed_out.err.find("murmeloctl login"), std::string::npos) << signed_out.err;
}

}  // namespace
}  // namespace murmelo
