// murmeloctl transcribe: an audio file through the program's own transcription, the way a pending
// recording is recovered: fed at 3.3 times real time to recognition sessions of the configured
// service, with the signed-in device's credentials.

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "api/service_client.h"
#include "audio/recording_file.h"
#include "backend/app_state.h"
#include "base/events.h"
#include "base/path_text.h"
#include "base/runtime.h"
#include "ctl.h"
#include "dictation/stored_audio_feed.h"
#include "dictation/transcription_driver.h"
#include "service_access.h"
#include "store/file_io.h"

namespace murmelo::ctl {
namespace {

// Assembles an unsigned value from size bytes starting at at, lowest byte first; the unsigned char
// cast keeps bytes above 0x7F from sign-extending. Callers must keep at + size within bytes.
std::uint32_t little_endian(const std::string& bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// The samples of a WAV file in the program's own format (PCM, 16 kHz, mono, 16-bit), wherever its
// data chunk lies, or of a raw file of such samples.
Result<std::vector<std::int16_t>> read_audio(const std::filesystem::path& path) {
  const std::optional<std::string> read = store::read_whole_file(path, audio::kMaxRecordingBytes);
  if (!read) return fail("Cannot read " + path_utf8(path) + ".");
  const std::string& bytes = *read;
  // Anything without a RIFF/WAVE header, including files under 12 bytes, is taken as raw samples
  // with no format check.
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return audio::samples_from_bytes({data, bytes.size()});
  }

  // Stays false until a fmt chunk matches, so a data chunk that comes before fmt, or follows a
  // mismatching one, ends in the conversion error.
  bool format_ok = false;
  std::size_t at = 12;
  // Walks the chunks; when fewer than 8 bytes remain for a chunk header, the loop ends without
  // data and the file is rejected.
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = little_endian(bytes, at + 4, 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
      // Reads the format tag (1 is PCM), the channel count, the sample rate and the bits per
      // sample at their fixed offsets 0, 2, 4 and 14 of the fmt body.
      format_ok = little_endian(bytes, body, 2) == 1 && little_endian(bytes, body + 2, 2) == 1 &&
                  little_endian(bytes, body + 4, 4) == audio::kSampleRate &&
                  little_endian(bytes, body + 14, 2) == 16;
    } else if (id == "data") {
      if (!format_ok) break;
      // A data chunk that claims more bytes than the file holds is cut at the file's end rather
      // than rejected.
      const std::size_t end = std::min(bytes.size(), body + size);
      const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + body;
      return audio::samples_from_bytes({data, end - body});
    }
    at = body + size + (size % 2);  // chunks are padded to an even length
  }
  return fail(path_utf8(path) +
              " is not a 16 kHz mono 16-bit PCM WAV file; convert it, for example with "
              "`sox IN -r 16000 -c 1 -b 16 -e signed-integer OUT.wav`.");
}

int transcribe(Context& context) {
  std::optional<std::string> file;
  auto mode = RecordingKind::kDictation;
  // --meeting may appear anywhere; the first plain argument is the file, and a second one or any
  // other flag fails.
  for (const std::string& arg : context.args()) {
    if (arg == "--meeting") {
      mode = RecordingKind::kMeeting;
    } else if (!arg.starts_with("--") && !file) {
      file = arg;
    } else {
      return failed(context, "transcribe: unexpected argument " + arg);
    }
  }
  if (!file) return failed(context, "transcribe needs a file: transcribe FILE [--meeting]");

  // The audio is read and checked before the application state is loaded or the service is
  // contacted.
  auto samples = read_audio(path_from_utf8(*file));
  if (!samples.ok()) return failed(context, samples.error());
  auto state = context.state();
  if (!state.ok()) return failed(context, state.error());

  ServiceAccess access;
  if (!access.client.token()) return failed(context, kNotSignedIn);

  Runtime runtime;
  auto feed = dictation::StoredAudioFeed::start(
      runtime, dictation::audio_from_samples(std::move(samples).value()));
  dictation::TranscriptionContext transcription{
      access.client,
      (*state)->db,
      access.events,
      system_clock(),
      (*state)->settings.with([](const store::Settings& s) { return s.languages; }),
      {}};
  dictation::TranscriptionInput input;
  input.mode = mode;
  input.chunks = feed.chunks();
  const dictation::TranscriptionOutcome outcome = dictation::transcribe(transcription, input);
  // The feed's work runs on this runtime, so it is shut down only after transcribe has returned.
  runtime.shutdown();

  using Kind = dictation::TranscriptionOutcome::Kind;
  switch (outcome.kind) {
    case Kind::kText:
      context.out() << outcome.text << '\n';
      return 0;
    case Kind::kUnreachable:
      return failed(context, "The speech service cannot be reached; nothing was transcribed.");
    case Kind::kFailed:
      return failed(context, outcome.text);
    case Kind::kCancelled:
      return failed(context, "Cancelled.");
  }
  // Reached only if the outcome's kind holds a value outside the listed cases.
  return 1;
}

const Registrar transcribe_command{"transcribe", "transcribe FILE [--meeting]", transcribe};

}  // namespace
}  // namespace murmelo::ctl
