// murmeloctl transcribe, run as built against the local service on a loopback port, with the
// device token in the system's credential store as `murmeloctl login` leaves it.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/recording_file.h"
#include "base/path_text.h"
#include "local_service.h"
#include "tools/ctl_service_fixture.h"

namespace murmelo {
namespace {

using local_service::Reply;
using testing::CtlRun;

// Each test here starts signed in: SetUp writes a device token to the credential store, and only
// the signed-out case removes it.
class TranscribeCommand : public testing::CtlAgainstLocalService {
 protected:
  void SetUp() override {
    CtlAgainstLocalService::SetUp();
    // Stops when the base setup skipped or failed, so a token is written only to a service and
    // store that were set up.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(credentials_->write(service_->issue_token()).ok());
  }

  // Two seconds of a quiet tone as a WAV file in the program's own format.
  std::string wav_file() {
    std::vector<std::int16_t> samples(32'000);
    // The sign flips every 20 samples, a 40-sample period, at amplitude 300; the 32,000 samples
    // are the two seconds the meeting's end time is checked against.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 20) % 2 ? 300 : -300;
    // wav_header gets the data length in bytes: 32,000 samples of two bytes each, 64,000.
    const std::vector<std::uint8_t> header = audio::wav_header(samples.size() * 2);
    std::string bytes(header.begin(), header.end());
    for (const std::int16_t sample : samples) {
      // Each sample goes out low byte first: -300 is 0xFED4, written as D4 then FE.
      bytes += static_cast<char>(sample & 0xff);
      bytes += static_cast<char>((sample >> 8) & 0xff);
    }
    const std::string path = path_utf8(io_ / "speech.wav");
    testing::write_file(io_ / "speech.wav", bytes);
    return path;
  }
};

TEST_F(TranscribeCommand, PrintsTheTranscriptOfADictationAndOfAMeeting) {
  const std::string file = wav_file();
  // The dictation output joins the token texts as they are, so "hello " followed by "from the
  // file" prints as one line.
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
  // The meeting's end is the audio's length: 32,000 samples at 16 kHz are 2.0 seconds.
  ASSERT_TRUE(sessions[1].ended_seconds);
  EXPECT_DOUBLE_EQ(*sessions[1].ended_seconds, 2.0);
}

TEST_F(TranscribeCommand, FailuresExitWithTheirMessage) {
  const std::string file = wav_file();
  // The queued 403 answers the session request, and the message the service gives is what the
  // command must pass on.
  service_->queue_answer("app/session", local_service::Answer::json_answer(
                                            403, {{"error", "Your plan has no minutes left."}}));
  CtlRun refused = run({"transcribe", file});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("Your plan has no minutes left."), std::string::npos) << refused.err;

  // The second argument points the command at an address where no service answers, so the failure
  // comes from connecting, not from a reply.
  CtlRun unreachable = run({"transcribe", file}, "http://127.0.0.1:9/");
  EXPECT_EQ(unreachable.code, 1);
  EXPECT_NE(unreachable.err.find("cannot be reached"), std::string::npos) << unreachable.err;

  const std::string not_audio = path_utf8(io_ / "notes.wav");
  // A file only 16 bytes long that starts like a WAV header; the explicit length keeps the
  // embedded zero bytes, which would otherwise end the string.
  testing::write_file(io_ / "notes.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
  CtlRun bad_file = run({"transcribe", not_audio});
  EXPECT_EQ(bad_file.code, 1);
  EXPECT_NE(bad_file.err.find("16 kHz mono"), std::string::npos) << bad_file.err;

  // Removing the token comes last, since every run before it needs to be signed in.
  ASSERT_TRUE(credentials_->remove().ok());
  CtlRun signed_out = run({"transcribe", file});
  EXPECT_EQ(signed_out.code, 1);
  EXPECT_NE(signed_out.err.find("murmeloctl login"), std::string::npos) << signed_out.err;
}

}  // namespace
}  // namespace murmelo
