// What the recognition session adds to a dictation's latency, over TLS on loopback against the
// local service:
// - FinalTokenToTranscript: from the service sending a message with a final token to the
//   `transcript` event (socket, TLS, WebSocket framing, parsing, assembly and the event);
// - EndOfAudioToResult: from the audio channel closing to run_recognition returning, when the
//   service answers the end of audio at once;
// - HandleMessage: the parsing and assembly of one message alone.
// Targets: under 1 ms for the first, under 5 ms for the second.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>

#include "api/account.h"
#include "api/service_client.h"
#include "fakes/fake_credential_store.h"
#include "local_service.h"
#include "recognition_endpoint.h"
#include "recognizer.h"
#include "stt/recognition.h"
#include "stt/transcript.h"

namespace murmelo {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Answers every audio message with one final token and notes when it handed it over.
class EchoRecognizer final : public local_service::Recognizer {
 public:
  std::atomic<std::int64_t> sent_ns{0};

  Result<std::unique_ptr<local_service::RecognizerSession>> open() override {
    return std::unique_ptr<local_service::RecognizerSession>(std::make_unique<Session>(*this));
  }

 private:
  class Session final : public local_service::RecognizerSession {
   public:
    explicit Session(EchoRecognizer& owner) : owner_(owner) {}
    local_service::Replies configure(const json&) override { return {}; }
    local_service::Replies audio(std::string_view) override {
      owner_.sent_ns = now_ns();
      return {local_service::Reply::message(local_service::tokens_message({{" word", true}}))};
    }
    local_service::Replies end_of_audio() override {
      return {local_service::Reply::message(local_service::finished_message())};
    }

   private:
    EchoRecognizer& owner_;
  };
};

// Notes when each `transcript` event arrives.
class TimedEvents final : public EventSink {
 public:
  void emit(std::string_view name, const json&) override {
    if (name != "transcript") return;
    const std::int64_t at = now_ns();
    {
      std::lock_guard lock(mutex_);
      last_ns_ = at;
      ++count_;
    }
    changed_.notify_all();
  }

  // Waits for event number `n` (counted from 1) and returns when it came.
  std::int64_t wait_for(std::uint64_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ >= n; });
    return last_ns_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
  std::int64_t last_ns_ = 0;
};

struct Environment {
  std::string ca_file;
  std::unique_ptr<local_service::LocalService> service;
  std::shared_ptr<EchoRecognizer> recognizer = std::make_shared<EchoRecognizer>();
  std::shared_ptr<local_service::RecognitionEndpoint> endpoint;
  testing::FakeCredentialStore credentials;
  EventHub hub;
  std::unique_ptr<api::ServiceClient> client;
  std::string token;

  Environment() {
    auto certificates = local_service::make_test_certificates();
    ca_file = (std::filesystem::temp_directory_path() /
               ("murmelo-stt-bench-" + std::to_string(now_ns()) + ".pem"))
                  .string();
    std::ofstream(ca_file) << certificates->ca_pem;
    local_service::Options options;
    options.tls =
        local_service::TlsConfig{certificates->certificate_pem, certificates->private_key_pem};
    service = std::move(local_service::LocalService::start(options)).value();
    endpoint = local_service::RecognitionEndpoint::install(
        *service, recognizer, local_service::RecognitionEndpoint::Record::kNothing);
    api::ServiceConfig config;
    config.base_url = service->base_url();
    config.ca_file = ca_file;
    client = std::make_unique<api::ServiceClient>(config, credentials, hub);
    token = service->issue_token();
  }
  ~Environment() { std::filesystem::remove(ca_file); }

  stt::RecognitionRequest request(EventSink& events, ChannelPtr<stt::Chunk> audio) {
    auto session = api::start_session(*client, RecordingKind::kDictation, token);
    stt::RecognitionRequest request;
    request.url = "wss://127.0.0.1:" + std::to_string(service->port()) + "/transcribe-websocket";
    request.ca_file = ca_file;
    request.key = session.ok() ? session->api_key : "";
    request.model = "local";
    request.live = true;
    request.events = &events;
    request.audio = std::move(audio);
    return request;
  }
};

Environment& environment() {
  static Environment env;
  return env;
}

void FinalTokenToTranscript(benchmark::State& state) {
  Environment& env = environment();
  TimedEvents events;
  auto audio = make_channel<stt::Chunk>();
  auto running = std::async(std::launch::async, [request = env.request(events, audio)]() mutable {
    return stt::run_recognition(std::move(request));
  });
  std::uint64_t answered = 0;
  for (auto _ : state) {
    audio->send(stt::Chunk(320, 1));
    const std::int64_t shown = events.wait_for(++answered);
    state.SetIterationTime(static_cast<double>(shown - env.recognizer->sent_ns.load()) * 1e-9);
  }
  audio->close();
  if (!running.get().ok()) state.SkipWithError("the session failed");
}
BENCHMARK(FinalTokenToTranscript)->UseManualTime()->Unit(benchmark::kMicrosecond);

void EndOfAudioToResult(benchmark::State& state) {
  Environment& env = environment();
  for (auto _ : state) {
    TimedEvents events;
    auto audio = make_channel<stt::Chunk>();
    auto running = std::async(std::launch::async, [request = env.request(events, audio)]() mutable {
      return stt::run_recognition(std::move(request));
    });
    // Connected and streaming: the first chunk has come back as a transcript.
    audio->send(stt::Chunk(320, 1));
    events.wait_for(1);
    const auto start = Clock::now();
    audio->close();
    const bool ok = running.get().ok();
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!ok) {
      state.SkipWithError("the session failed");
      break;
    }
  }
}
BENCHMARK(EndOfAudioToResult)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void HandleMessage(benchmark::State& state) {
  const std::string message =
      local_service::tokens_message({{" final", true}, {" words", true}, {" and", false}});
  for (auto _ : state) {
    stt::TranscriptAssembler transcript(false);
    benchmark::DoNotOptimize(transcript.handle(message));
    benchmark::DoNotOptimize(transcript.live_text("earlier text "));
  }
}
BENCHMARK(HandleMessage);

}  // namespace
}  // namespace murmelo
