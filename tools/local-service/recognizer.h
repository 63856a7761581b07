#pragma once

// Recognizers behind the local service's recognition endpoint ("transcribe-websocket"). The
// endpoint speaks the wire protocol (configuration, binary audio, keep-alives, the empty
// end-of-audio message); a recognizer only turns what arrived into answers. Two exist:
// - ScriptedRecognizer, for tests: each connection plays a script of answers, each sent once a
//   given number of audio bytes has arrived or at the end of audio;
// - the pocketsphinx recognizer (pocketsphinx_recognizer.h), which really listens, for trying the
//   program.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "local_service.h"

namespace murmelo::local_service {

// One thing the endpoint does for a recognizer, in the order given.
struct Reply {
  enum class Kind {
    kText,   // send `text` as a text message
    kClose,  // close the connection with a closing handshake and `close_code`; nothing more is
             // sent or read
    kDrop,   // end the connection without a closing handshake
  };
  Kind kind = Kind::kText;
  std::string text;
  std::uint16_t close_code = kNormalClose;

  static Reply message(std::string text) { return Reply{Kind::kText, std::move(text)}; }
  // 1000 is the normal close; 1011, for example, says the server failed.
  static Reply close(std::uint16_t code = kNormalClose) { return Reply{Kind::kClose, {}, code}; }
  static Reply drop() { return Reply{Kind::kDrop, {}}; }
};
using Replies = std::vector<Reply>;

// A recognizer's work on one connection. The endpoint calls it from that connection's thread, one
// call at a time.
class RecognizerSession {
 public:
  virtual ~RecognizerSession() = default;
  // The configuration message, parsed (the first message of every connection).
  virtual Replies configure(const json& configuration) = 0;
  // One binary message: 16-bit little-endian samples.
  virtual Replies audio(std::string_view bytes) = 0;
  // The empty text message: no more audio will come.
  virtual Replies end_of_audio() = 0;
};

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  // The work for one new connection, or why there is none (sent to the client as error_message).
  virtual Result<std::unique_ptr<RecognizerSession>> open() = 0;
};

// One recognized piece of text in an answer.
struct Token {
  std::string text;
  bool is_final = true;
  json speaker = nullptr;  // a string or an integer; null sends no speaker
};

// {"tokens":[...]} with "finished":true when asked.
std::string tokens_message(const std::vector<Token>& tokens, bool finished = false);
// {"tokens":[],"finished":true}
std::string finished_message();

// One step of a script.
struct ScriptStep {
  // Sent once this many audio bytes have arrived in all; nothing waits for the end of audio.
  std::optional<std::size_t> after_bytes;
  Reply reply;
};
using Script = std::vector<ScriptStep>;

// Plays scripts. Steps run in order: a step waits for its condition, and the steps behind it wait
// for it. At the end of audio every remaining step runs.
class ScriptedRecognizer final : public Recognizer {
 public:
  // The script of the next connection; connections take the queued scripts in order. Without one,
  // a connection answers the end of audio with finished_message().
  void add_script(Script script);
  // How many queued scripts no connection has taken yet.
  std::size_t scripts_left() const;

  Result<std::unique_ptr<RecognizerSession>> open() override;

 private:
  mutable std::mutex mutex_;
  std::deque<Script> scripts_;
};

}  // namespace murmelo::local_service
