#include "dictation/transcription_driver.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <limits>
#include <optional>
#include <thread>

#include "api/account.h"
#include "audio/recording_file.h"

namespace murmelo::dictation {
namespace {

constexpr std::uint64_t kSamplesPerSecond = 16'000;

api::SessionKind session_kind(RecordingMode mode) {
  return mode == RecordingMode::kMeeting ? api::SessionKind::kMeeting
                                         : api::SessionKind::kDictation;
}

// Recognition of one segment, on a thread of its own. Its result is read only after join().
class RecognitionTask {
 public:
  RecognitionTask(stt::RecognitionRequest request, std::stop_token stop)
      : thread_([this, request = std::move(request), stop]() mutable {
          try {
            result_.emplace(stt::run_recognition(std::move(request), stop));
          } catch (const std::exception&) {
            // Ended abnormally: no result, which the caller counts as unreachable.
          }
        }) {}

  // Waits for the session to end; nothing when it ended abnormally.
  std::optional<Result<std::string>> join() {
    thread_.join();
    return std::move(result_);
  }

 private:
  std::optional<Result<std::string>> result_;
  std::thread thread_;  // last: it starts once the result slot exists
};

// The audio that arrives while a session is being asked for: already in the recording file, so a
// crash or a lost answer cannot take it, and waiting here for the session's recognition.
using Backlog = std::deque<audio::Chunk>;

// Asks for a session on a thread of its own while the calling thread goes on moving the audio into
// the file (and the backlog): the service may take its time to answer. An empty chunk on the audio
// channel wakes the reader when the answer is in; empty chunks carry nothing and are skipped.
api::ApiResult<api::Session> ask_for_session(TranscriptionContext& context, RecordingMode mode,
                                             const std::string& token, TranscriptionInput& input,
                                             Backlog& backlog, std::stop_token stop) {
  std::optional<api::ApiResult<api::Session>> answer;
  std::atomic<bool> answered{false};
  {
    std::jthread asking([&] {
      answer.emplace(api::start_session(context.client, session_kind(mode), token, stop));
      answered.store(true);
      input.chunks->send(audio::Chunk());
    });
    while (!answered.load()) {
      std::optional<audio::Chunk> chunk = input.chunks->receive(stop);
      if (!chunk) break;  // the audio ended (or a stop): only the answer is left to wait for
      if (chunk->empty()) continue;
      if (input.file != nullptr) input.file->append_chunk(*chunk);
      backlog.push_back(std::move(*chunk));
    }
  }  // joins the request
  return std::move(*answer);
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

std::vector<std::string> context_terms(const std::vector<store::Entry>& entries) {
  std::vector<std::string> terms;
  for (const store::Entry& entry : entries) {
    if (terms.size() == kMaxContextTerms) break;
    const std::string& term = entry.replacement.empty() ? entry.phrase : entry.replacement;
    if (term.size() > kMaxContextTermBytes) continue;
    terms.push_back(term);
  }
  return terms;
}

TranscriptionOutcome transcribe(TranscriptionContext& context, TranscriptionInput input,
                                std::stop_token stop) {
  if (!input.chunks) {  // no audio at all: a stream that has already ended
    input.chunks = make_channel<audio::Chunk>();
    input.chunks->close();
  }
  const bool meeting = input.mode == RecordingMode::kMeeting;
  const std::string separator = meeting ? "\n\n" : " ";
  const std::vector<std::string> terms =
      context_terms(store::list_entries(context.db, store::EntryTable::kDictionary));
  const api::ServiceConfig& config = context.client.config();
  auto cancelled = [&] { return input.cancelled && input.cancelled->load(); };

  std::string joined;
  Backlog backlog;
  for (;;) {
    // The token is read afresh for every request; without one the service refuses the session.
    const std::string token = context.client.token().value_or("");
    api::ApiResult<api::Session> session =
        ask_for_session(context, input.mode, token, input, backlog, stop);
    if (!session.ok()) {
      if (session.error().rejected()) return TranscriptionOutcome::failed(session.error().message);
      return TranscriptionOutcome::unreachable();
    }
    if (cancelled()) {
      api::end_session(context.client, token, session->session_id, 0, stop);
      return TranscriptionOutcome::cancelled();
    }

    auto audio = make_channel<audio::Chunk>();
    stt::RecognitionRequest request;
    request.url = config.stt_url;
    request.ca_file = config.ca_file;
    request.key = session->api_key;
    request.model = session->model;
    request.language_hints = context.languages;
    request.terms = terms;
    request.speaker_separation = meeting;
    request.prefix = joined.empty() ? std::string() : joined + separator;
    request.live = input.live;
    request.events = &context.events;
    request.audio = audio;
    request.keep_alive = context.keep_alive;
    RecognitionTask recognition(std::move(request), stop);

    const std::uint64_t limit = segment_limit_samples(session->max_seconds);
    std::uint64_t samples = 0;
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
        if (chunk->empty()) continue;
        if (input.file != nullptr) input.file->append_chunk(*chunk);
      }
      samples += chunk->size();
      if (input.live) {
        if (auto value = level.measure(*chunk)) context.events.emit("level", *value);
      }
      // Once recognition has ended the channel is closed and the chunk only goes to the file.
      audio->send(std::move(*chunk));
      if (samples >= limit) {
        if (input.live && !meeting && context.stop_recording) context.stop_recording(input.mode);
        break;
      }
    }
    audio->close();

    const bool stopped = stop.stop_requested();
    const bool last_segment = audio_ended || (input.live && !meeting);
    if (input.live && !cancelled() && !stopped && last_segment) {
      emit_status(context.events, "transcribing", "");
    }

    std::optional<Result<std::string>> text = recognition.join();
    if (input.seconds != nullptr) {
      *input.seconds += static_cast<double>(samples) / static_cast<double>(kSamplesPerSecond);
    }
    api::end_session(context.client, token, session->session_id, samples, stop);

    if (stopped) return TranscriptionOutcome::cancelled();
    if (!text || !text->ok()) return TranscriptionOutcome::unreachable();
    if (cancelled()) return TranscriptionOutcome::cancelled();
    if (!text->value().empty()) {
      if (!joined.empty()) joined += separator;
      joined += text->value();
    }
    if (last_segment) break;
  }

  // What arrived while a dictation at its limit was being stopped is not transcribed.
  while (input.chunks->try_receive()) {
  }
  return TranscriptionOutcome::transcript(std::move(joined));
}

}  // namespace murmelo::dictation
