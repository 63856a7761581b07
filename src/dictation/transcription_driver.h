#pragma once

// The transcription driver: turns one stream of audio chunks into text. It asks the service for a
// recognition session, runs the session and feeds it the chunks, writing each chunk to the
// recording file on the way and, for a live recording, reporting the audio level. The service caps
// the audio of one session (`maxSeconds`), so the stream is cut into segments: a live dictation
// stops at the cap, a meeting or a stored recording goes on in a new session. Every session is
// reported back to the service with the seconds it carried.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/service_client.h"
#include "audio/capture.h"
#include "audio/recording.h"
#include "base/channel.h"
#include "base/clock.h"
#include "base/events.h"
#include "base/guarded.h"
#include "base/runtime.h"
#include "store/database.h"
#include "store/entries.h"
#include "stt/recognition.h"

namespace murmelo::audio {
class RecordingFile;
}

namespace murmelo::dictation {

struct TranscriptionOutcome {
  enum class Kind {
    kText,         // every segment finished; `text` is the joined transcript, possibly empty
    kUnreachable,  // a session request or a recognition session failed: keep the audio for later
    kCancelled,    // the recording's cancel flag was set
    kFailed,       // the service refused the session; `text` is its message
  };
  Kind kind = Kind::kText;
  std::string text;
  // The length of the audio the sessions carried, in seconds: every segment's samples / 16000.
  double seconds = 0;

  static TranscriptionOutcome transcript(std::string text) {
    return {Kind::kText, std::move(text)};
  }
  static TranscriptionOutcome unreachable() { return {Kind::kUnreachable, {}}; }
  static TranscriptionOutcome cancelled() { return {Kind::kCancelled, {}}; }
  static TranscriptionOutcome failed(std::string message) {
    return {Kind::kFailed, std::move(message)};
  }
  // The same result; the length is read on its own.
  bool operator==(const TranscriptionOutcome& other) const {
    return kind == other.kind && text == other.text;
  }
};

// Audio below the service's cap by this much ends a segment, so a session never runs over.
inline constexpr std::uint64_t kSegmentMarginSeconds = 5;
inline constexpr std::uint64_t kShortestSegmentSeconds = 5;
// `level` events are at least this far apart.
inline constexpr std::int64_t kLevelSpacingMs = audio::LevelMeter::kSpacingMs;
// Samples one session may carry: max(maxSeconds - 5, 5) seconds.
std::uint64_t segment_limit_samples(std::uint64_t max_seconds);

// Ends a live dictation that reached its time limit: the dictation controller's
// stop_recording(mode, StopMode::kFinish). It stops the capture, so the chunk stream closes.
using StopRecording = std::function<void(RecordingKind mode)>;

// What the driver uses of the rest of the program.
struct TranscriptionContext {
  api::ServiceClient& client;    // sessions, the device token, the recognition endpoint
  Guarded<store::Database>& db;  // the dictionary, for the context terms
  EventSink& events;
  Clock& clock = system_clock();       // spacing of the `level` events
  std::vector<std::string> languages;  // the `languages` setting, sent as language hints
  StopRecording stop_recording;        // unset: a dictation at its limit just stops being read
  Millis keep_alive = stt::kKeepAliveInterval;
  // Where the last session's end is reported without the text waiting for the answer (nothing
  // depends on it); null: reported before transcribe returns, like every other session's.
  Runtime* background = nullptr;
};

struct TranscriptionInput {
  RecordingKind mode = RecordingKind::kDictation;
  // The audio; closes when the recording has ended.
  ChannelPtr<audio::Chunk> chunks;
  audio::CancelFlag cancelled = std::make_shared<std::atomic<bool>>(false);
  // A recording in progress: `level`, the `transcript` and `status` "transcribing" events, and
  // the time limit of a dictation. Stored audio is not live.
  bool live = false;
  // Receives every chunk read, when there is one.
  audio::RecordingFile* file = nullptr;
};

// Runs the whole transcription on the calling thread; recognition runs beside it on a thread of
// its own, joined at the end of each segment. Holds no lock while it waits. A stop request ends it
// as cancelled once the current segment's session has been reported.
//
// Stored dictations longer than one segment go on in further segments, as meetings do, so no
// stored audio is left untranscribed; a live dictation ends at its limit.
TranscriptionOutcome transcribe(TranscriptionContext& context, TranscriptionInput input,
                                std::stop_token stop = {});

}  // namespace murmelo::dictation
