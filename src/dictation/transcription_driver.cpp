#include "dictation/transcription_driver.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <limits>
#include <optional>
#include <thread>

#include "api/account.h"
#include "api/text_requests.h"
#include "audio/recording_file.h"
#include "base/runtime.h"

namespace murmelo::dictation {
namespace {

constexpr std::uint64_t kSamplesPerSecond = 16'000;

// Recognition of one segment, on a thread of its own. Its result is read only after join().
class RecognitionTask {
 public:
  RecognitionTask(stt::RecognitionRequest request, std::stop_token stop)
      : thread_([this, request = std::move(request), stop]() mutable {
          // Ended abnormally: no result, which the caller counts as unreachable.
          (void)run_guarded(
              [&] { result_.emplace(stt::run_recognition(std::move(request), stop)); });
        }) {}

  // Waits for the session to end; nothing when it ended abnormally.
  std::optional<Result<std::string>> join() {
    thread_.join();
    return std::move(result_);
  }

 private:
  // Written by the recognition thread only; read by the caller only after join(), which orders the
  // two, so no lock.
  std::optional<Result<std::string>> result_;
  std::thread thread_;  // last: it starts once the result slot exists; the caller's thread joins
};

// The audio that arrives while a session is being asked for: already in the recording file, so a
// crash or a lost answer cannot take it, and waiting here for the session's recognition.
using Backlog = std::deque<audio::Chunk>;

// Asks for a session on a thread of its own while the calling thread goes on moving the audio into
// the file (and the backlog): the service may take its time to answer. The answer wakes the
// reader through a stop source of its own, which a stop of the whole transcription also requests.
api::ApiResult<api::Session> ask_for_session(TranscriptionContext& context, RecordingKind mode,
                                             const std::string& token, TranscriptionInput& input,
                                             Backlog& backlog, std::stop_token stop) {
  std::optional<api::ApiResult<api::Session>> answer;
  std::atomic<bool> answered{false};
  std::stop_source wake;
  std::stop_callback stopping(stop, [&wake] { wake.request_stop(); });
  {
    std::jthread asking([&] {
      answer.emplace(api::start_session(context.client, mode, token, stop));
      answered.store(true);
      wake.request_stop();
    });
    while (!answered.load()) {
      std::optional<audio::Chunk> chunk = input.chunks->receive(wake.get_token());
      // The audio ended, the answer is in, or a stop: only the answer is left to wait for.
      if (!chunk) break;
      if (chunk->empty()) continue;
      if (input.file != nullptr) input.file->append_chunk(*chunk);
      backlog.push_back(std::move(*chunk));
    }
  }  // joins the request
  return std::move(*answer);
}

std::string separator_for(RecordingKind mode) {
  return mode == RecordingKind::kMeeting ? "\n\n" : " ";
}

// How one session's segment ended.
struct Segment {
  std::uint64_t samples = 0;  // audio sent to it
  bool last = false;          // the audio ended, or a live dictation reached its limit
  bool stopped = false;       // a stop request ended it
  std::optional<Result<std::string>> text;  // nothing when recognition ended abnormally
};

// One session's segment: recognition fed with the backlog, then the chunks (each also going to the
// file and, live, to the level meter) until the stream ends or the session's limit is reached.
Segment transcribe_segment(TranscriptionContext& context, TranscriptionInput& input,
                           const api::Session& session, const std::vector<std::string>& terms,
                           const std::string& prefix, Backlog& backlog, std::stop_token stop) {
  const bool meeting = input.mode == RecordingKind::kMeeting;
  const api::ServiceConfig& config = context.client.config();
  auto audio = make_channel<audio::Chunk>();
  stt::RecognitionRequest request;
  request.url = config.stt_url;
  request.ca_file = config.ca_file;
  request.key = session.api_key;
  request.model = session.model;
  request.language_hints = context.languages;
  request.terms = terms;
  request.speaker_separation = meeting;
  request.prefix = prefix;
  request.live = input.live;
  request.events = &context.events;
  request.audio = audio;
  request.keep_alive = context.keep_alive;
  RecognitionTask recognition(std::move(request), stop);

  const std::uint64_t limit = segment_limit_samples(session.max_seconds);
  Segment segment;
  audio::LevelMeter level(context.clock);
  bool audio_ended = false;
  for (;;) {
    std::optional<audio::Chunk> chunk;
    if (!backlog.empty()) {
      chunk = std::move(backlog.front());  // in the file already
      backlog.pop_front();
    } else {
      chunk = input.chunks->receive(stop);
      if (!chunk) {
        // A stop request also lands here; it is told apart below.
        audio_ended = true;
        break;
      }
      // No audio in it: nothing to record or send.
      if (chunk->empty()) continue;
      if (input.file != nullptr) input.file->append_chunk(*chunk);
    }
    segment.samples += chunk->size();
    if (input.live) {
      if (auto value = level.measure(*chunk)) context.events.emit("level", *value);
    }
    // Once recognition has ended the channel is closed and the chunk only goes to the file.
    audio->send(std::move(*chunk));
    if (segment.samples >= limit) {
      if (input.live && !meeting && context.stop_recording) context.stop_recording(input.mode);
      break;
    }
  }
  audio->close();

  segment.stopped = stop.stop_requested();
  segment.last = audio_ended || (input.live && !meeting);
  const bool cancelled = input.cancelled && input.cancelled->load();
  if (input.live && !cancelled && !segment.stopped && segment.last) {
    emit_status(context.events, "transcribing", "");
  }

  segment.text = recognition.join();
  return segment;
}

}  // namespace

std::uint64_t segment_limit_samples(std::uint64_t max_seconds) {
  const std::uint64_t below_cap =
      max_seconds > kSegmentMarginSeconds ? max_seconds - kSegmentMarginSeconds : 0;
  // A cap beyond any recording (the service may send 10^18) must not wrap around to a tiny limit.
  constexpr std::uint64_t kLongestSegmentSeconds =
      std::numeric_limits<std::uint64_t>::max() / kSamplesPerSecond;
  return std::clamp(below_cap, kShortestSegmentSeconds, kLongestSegmentSeconds) * kSamplesPerSecond;
}

TranscriptionOutcome transcribe(TranscriptionContext& context, TranscriptionInput input,
                                std::stop_token stop) {
  if (!input.chunks) {  // no audio at all: a stream that has already ended
    input.chunks = make_channel<audio::Chunk>();
    input.chunks->close();
  }
  const std::string separator = separator_for(input.mode);
  const std::vector<std::string> terms = api::dictionary_words(context.db);
  auto cancelled = [&] { return input.cancelled && input.cancelled->load(); };

  std::string joined;
  double seconds = 0;
  auto with_length = [&seconds](TranscriptionOutcome outcome) {
    outcome.seconds = seconds;
    return outcome;
  };
  Backlog backlog;
  for (;;) {
    // The token is read afresh for every request; without one the service refuses the session.
    const std::string token = context.client.token().value_or("");
    api::ApiResult<api::Session> session =
        ask_for_session(context, input.mode, token, input, backlog, stop);
    if (!session.ok()) {
      // A stop abandons the request, which then reads as unreachable: it is a stop all the same.
      if (stop.stop_requested()) return with_length(TranscriptionOutcome::cancelled());
      if (session.error().rejected()) {
        return with_length(TranscriptionOutcome::failed(session.error().message));
      }
      return with_length(TranscriptionOutcome::unreachable());
    }
    if (cancelled()) {
      api::end_session(context.client, token, session->session_id, 0, stop);
      return with_length(TranscriptionOutcome::cancelled());
    }

    const std::string prefix = joined.empty() ? std::string() : joined + separator;
    Segment segment = transcribe_segment(context, input, *session, terms, prefix, backlog, stop);
    seconds += static_cast<double>(segment.samples) / static_cast<double>(kSamplesPerSecond);
    if (segment.last && !segment.stopped && context.background != nullptr) {
      context.background->spawn([&client = context.client, token, id = session->session_id,
                                 samples = segment.samples](std::stop_token background_stop) {
        api::end_session(client, token, id, samples, background_stop);
      });
    } else {
      api::end_session(context.client, token, session->session_id, segment.samples, stop);
    }

    if (segment.stopped) return with_length(TranscriptionOutcome::cancelled());
    if (!segment.text || !segment.text->ok()) {
      return with_length(TranscriptionOutcome::unreachable());
    }
    if (cancelled()) return with_length(TranscriptionOutcome::cancelled());
    if (!segment.text->value().empty()) {
      if (!joined.empty()) joined += separator;
      joined += segment.text->value();
    }
    if (segment.last) break;
  }

  // What arrived while a dictation at its limit was being stopped is not transcribed.
  while (input.chunks->try_receive()) {
  }
  return with_length(TranscriptionOutcome::transcript(std::move(joined)));
}

}  // namespace murmelo::dictation
