#pragma once

// The local service's recognition endpoint, "transcribe-websocket": a WebSocket that takes the
// configuration message, binary audio, keep-alives and the empty end-of-audio message, and answers
// with what its recognizer says. Only a key that the service issued for a session that has not
// been ended opens a connection; any other is refused with 401 before the upgrade.
//
// Every connection is recorded, so tests can check exactly what the client sent.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "local_service.h"
#include "recognizer.h"

namespace murmelo::local_service {

inline constexpr const char* kRecognitionEndpoint = "transcribe-websocket";

// What one connection received.
struct RecognitionStream {
  std::string api_key;
  HttpRequest upgrade;                     // the upgrade request, headers included
  std::vector<WebSocketMessage> messages;  // everything the client sent, in order
  bool end_of_audio = false;               // the empty text message arrived
  bool over = false;                       // the connection has ended

  // The first message parsed, when it was a JSON text message.
  std::optional<json> configuration() const;
  // Bytes of each binary message, in order.
  std::vector<std::size_t> chunk_sizes() const;
  // All audio bytes, in order.
  std::string audio() const;
  // Text messages that were exactly {"type":"keepalive"} as JSON.
  std::size_t keep_alives() const;
};

class RecognitionEndpoint {
 public:
  // What is kept of each connection. A long-running service keeps nothing: the audio alone grows
  // by 32 kB a second.
  enum class Record { kEverything, kNothing };

  // Serves the endpoint on `service` with `recognizer`, replacing an earlier route.
  static std::shared_ptr<RecognitionEndpoint> install(LocalService& service,
                                                      std::shared_ptr<Recognizer> recognizer,
                                                      Record record = Record::kEverything);

  // Every connection so far, in order of arrival.
  std::vector<RecognitionStream> streams() const;
  // Waits until at least `count` connections have ended; false when that takes longer than
  // `timeout`.
  bool wait_for_ended(std::size_t count, Millis timeout) const;
  // Waits until connection `index` has received `count` keep-alives.
  bool wait_for_keep_alives(std::size_t index, std::size_t count, Millis timeout) const;

 private:
  RecognitionEndpoint(LocalService& service, std::shared_ptr<Recognizer> recognizer, Record record)
      : service_(service), recognizer_(std::move(recognizer)), record_(record) {}

  std::optional<HttpResponse> check(const HttpRequest& upgrade) const;
  void serve(const HttpRequest& upgrade, WebSocketPeer& peer);
  std::size_t add_stream(const HttpRequest& upgrade);
  template <typename F>
  void update(std::size_t index, F&& change);
  bool wait(Millis timeout, const std::function<bool()>& ready) const;

  LocalService& service_;
  std::shared_ptr<Recognizer> recognizer_;
  const Record record_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecognitionStream> streams_;
};

}  // namespace murmelo::local_service
