/*
 * Plays queued scripts as recognizer sessions and builds the JSON token answers. Each new
 * connection takes the oldest script, or a single default step that waits for the end of audio and
 * then sends finished_message(). The session counts received audio bytes and releases steps in
 * order.
 */
#include <utility>

#include "recognizer.h"

namespace murmelo::local_service {
namespace {

class ScriptedSession final : public RecognizerSession {
 public:
  explicit ScriptedSession(Script script) : steps_(script.begin(), script.end()) {}

  Replies configure(const json&) override { return due(false); }

  Replies audio(std::string_view bytes) override {
    received_ += bytes.size();
    return due(false);
  }

  Replies end_of_audio() override { return due(true); }

 private:
  // A step without after_bytes runs only at the end of audio, and a step that is not ready holds
  // back every later one. With steps "after 100" and "after 50" and 80 bytes received, neither is
  // sent. Because configure calls this too, a step with after_bytes 0 goes out right after the
  // configuration.
  Replies due(bool audio_ended) {
    Replies replies;
    while (!steps_.empty()) {
      const ScriptStep& step = steps_.front();
      const bool ready = audio_ended || (step.after_bytes && received_ >= *step.after_bytes);
      if (!ready) break;
      replies.push_back(step.reply);
      steps_.pop_front();
    }
    return replies;
  }

  std::deque<ScriptStep> steps_;
  std::size_t received_ = 0;
};

}  // namespace

std::string tokens_message(const std::vector<Token>& tokens, bool finished) {
  json list = json::array();
  for (const Token& token : tokens) {
    json item = {{"text", token.text}, {"is_final", token.is_final}};
    // A null speaker is left out; "finished" appears only when asked for.
    if (!token.speaker.is_null()) item["speaker"] = token.speaker;
    list.push_back(std::move(item));
  }
  json message = {{"tokens", std::move(list)}};
  if (finished) message["finished"] = true;
  return dump_json(message);
}

std::string finished_message() {
  return tokens_message({}, true);
}

void ScriptedRecognizer::add_script(Script script) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(script));
}

std::size_t ScriptedRecognizer::scripts_left() const {
  std::lock_guard lock(mutex_);
  return scripts_.size();
}

Result<std::unique_ptr<RecognizerSession>> ScriptedRecognizer::open() {
  Script script;
  {
    std::lock_guard lock(mutex_);
    if (scripts_.empty()) {
      // The default step has no after_bytes, so it waits for the end of audio.
      script = {ScriptStep{std::nullopt, Reply::message(finished_message())}};
    } else {
      script = std::move(scripts_.front());
      scripts_.pop_front();
    }
  }
  return std::unique_ptr<RecognizerSession>(std::make_unique<ScriptedSession>(std::move(script)));
}

}  // namespace murmelo::local_service
