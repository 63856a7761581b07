/*
 * Serves the recognition WebSocket and records each connection. install puts the endpoint in a
 * route. The route's check refuses keys without a live session, and its run calls serve on the
 * connection's handler thread. serve opens a recognizer session and passes the first message to
 * configure, binary messages to audio and the first empty text to end_of_audio, carrying out each
 * reply. Every change to the record is made under mutex_ and announced on changed_, so tests can
 * read copies through streams() or block in the wait_for_ methods.
 */
#include "recognition_endpoint.h"

#include <utility>

namespace murmelo::local_service {

std::optional<json> RecognitionStream::configuration() const {
  // Only the first message counts. A binary first message, or text that is not JSON, gives
  // nullopt.
  if (messages.empty() || messages.front().binary) return std::nullopt;
  json parsed = json::parse(messages.front().data, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::vector<std::size_t> RecognitionStream::chunk_sizes() const {
  std::vector<std::size_t> sizes;
  for (const auto& message : messages) {
    if (message.binary) sizes.push_back(message.data.size());
  }
  return sizes;
}

std::string RecognitionStream::audio() const {
  std::string bytes;
  for (const auto& message : messages) {
    if (message.binary) bytes += message.data;
  }
  return bytes;
}

std::size_t RecognitionStream::keep_alives() const {
  std::size_t count = 0;
  for (const auto& message : messages) {
    if (message.binary) continue;
    const json parsed = json::parse(message.data, nullptr, false);
    // The whole value must match, so a keep-alive with extra fields or text that is not JSON does
    // not count.
    if (parsed == json{{"type", "keepalive"}}) ++count;
  }
  return count;
}

std::shared_ptr<RecognitionEndpoint> RecognitionEndpoint::install(
    LocalService& service, std::shared_ptr<Recognizer> recognizer, Record record) {
  std::shared_ptr<RecognitionEndpoint> endpoint(
      new RecognitionEndpoint(service, std::move(recognizer), record));
  WebSocketRoute route;
  // The service owns the route and the route holds the endpoint, so the endpoint lives as long as
  // the service serves it.
  route.check = [endpoint](const HttpRequest& upgrade) { return endpoint->check(upgrade); };
  route.run = [endpoint](const HttpRequest& upgrade, WebSocketPeer& peer) {
    endpoint->serve(upgrade, peer);
  };
  service.add_websocket_route(kRecognitionEndpoint, std::move(route));
  return endpoint;
}

std::optional<HttpResponse> RecognitionEndpoint::check(const HttpRequest& upgrade) const {
  const std::string key = upgrade.bearer_token();
  const std::optional<IssuedSession> session =
      key.empty() ? std::nullopt : service_.session_for_key(key);
  // A key is good for its one session: once that session was ended, the key is spent.
  if (!session || session->ended_seconds) {
    return HttpResponse::json_answer(
        401, json{{"code", "invalid_key"}, {"error", "This key was not issued or has expired."}});
  }
  return std::nullopt;
}

void RecognitionEndpoint::serve(const HttpRequest& upgrade, WebSocketPeer& peer) {
  // Gives 0 when nothing is recorded; update ignores the index then.
  const std::size_t index = add_stream(upgrade);
  auto error_answer = [&](const std::string& text) {
    peer.send_text(dump_json(json{{"error_message", text}}));
  };

  // Carries out the recognizer's replies; false once the connection is to end.
  auto carry_out = [&](const Replies& replies) {
    for (const Reply& reply : replies) {
      switch (reply.kind) {
        case Reply::Kind::kText:
          peer.send_text(reply.text);
          break;
        case Reply::Kind::kClose:
          peer.close(reply.close_code);
          return false;
        case Reply::Kind::kDrop:
          // The peer offers no way to cut the connection short, so the nearest thing is an
          // immediate close without reading further.
          peer.close();
          return false;
      }
    }
    return true;
  };

  // If opening fails, the client gets the error and no message is read, but the stream is still
  // marked over below.
  auto opened = recognizer_->open();
  if (!opened.ok()) {
    error_answer(opened.error());
  } else {
    RecognizerSession& session = *opened.value();
    bool configured = false;
    bool audio_ended = false;
    while (std::optional<WebSocketMessage> message = peer.receive()) {
      // Recorded before it is handled, so a refused configuration is kept too.
      update(index, [&](RecognitionStream& stream) { stream.messages.push_back(*message); });
      // Whatever comes first, binary included, is taken as the configuration; anything but a JSON
      // object ends the connection.
      if (!configured) {
        configured = true;
        const json configuration =
            message->binary ? json() : json::parse(message->data, nullptr, false);
        if (!configuration.is_object()) {
          error_answer("The first message must be the configuration.");
          break;
        }
        if (!carry_out(session.configure(configuration))) break;
      } else if (message->binary) {
        // Audio after the end of audio is recorded but not passed to the session.
        if (!audio_ended && !carry_out(session.audio(message->data))) break;
      } else if (message->data.empty() && !audio_ended) {
        audio_ended = true;
        update(index, [](RecognitionStream& stream) { stream.end_of_audio = true; });
        if (!carry_out(session.end_of_audio())) break;
      }
      // Keep-alives need no answer; they only keep the connection open.
    }
  }
  // opened still holds the session here, so the session is destroyed only after the stream is
  // marked over.
  update(index, [](RecognitionStream& stream) { stream.over = true; });
}

std::size_t RecognitionEndpoint::add_stream(const HttpRequest& upgrade) {
  if (record_ == Record::kNothing) return 0;
  std::lock_guard lock(mutex_);
  RecognitionStream stream;
  stream.api_key = upgrade.bearer_token();
  stream.upgrade = upgrade;
  streams_.push_back(std::move(stream));
  changed_.notify_all();
  // Streams are never removed, so an index stays valid.
  return streams_.size() - 1;
}

template <typename F>
void RecognitionEndpoint::update(std::size_t index, F&& change) {
  if (record_ == Record::kNothing) return;
  {
    std::lock_guard lock(mutex_);
    // The change runs under the lock, and waiters are notified after it is released.
    std::forward<F>(change)(streams_[index]);
  }
  changed_.notify_all();
}

std::vector<RecognitionStream> RecognitionEndpoint::streams() const {
  std::lock_guard lock(mutex_);
  return streams_;
}

bool RecognitionEndpoint::wait(Millis timeout, const std::function<bool()>& ready) const {
  std::unique_lock lock(mutex_);
  // The predicate runs under the lock, so it may read streams_ directly. At timeout the result is
  // the predicate's last value.
  return changed_.wait_for(lock, timeout, ready);
}

bool RecognitionEndpoint::wait_for_ended(std::size_t count, Millis timeout) const {
  return wait(timeout, [&] {
    std::size_t ended = 0;
    for (const auto& stream : streams_) ended += stream.over ? 1 : 0;
    return ended >= count;
  });
}

bool RecognitionEndpoint::wait_for_keep_alives(std::size_t index, std::size_t count,
                                               Millis timeout) const {
  return wait(timeout,
              [&] { return index < streams_.size() && streams_[index].keep_alives() >= count; });
}

}  // namespace murmelo::local_service
