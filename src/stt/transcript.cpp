/*
 * Turns the speech service's JSON text messages into one session's transcript. handle() parses
 * each message and turns an "error_message" into kFailed. Otherwise it sorts the message's tokens:
 * final tokens are appended to final_, with a speaker heading when separation is on, and non-final
 * tokens make up the current guess. live_text() and result() only read that state, so they reflect
 * the messages handled so far.
 */
#include "stt/transcript.h"

#include "base/json.h"
#include "base/text.h"

namespace murmelo::stt {
namespace {

// A string speaker as it is, an integer in decimal; anything else names no one.
std::string speaker_of(const json& token) {
  const auto it = token.find("speaker");
  if (it == token.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  return {};
}

std::string text_of(const json& token) {
  if (!token.is_object()) return {};
  const auto it = token.find("text");
  return it != token.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool is_final(const json& token) {
  if (!token.is_object()) return false;
  const auto it = token.find("is_final");
  return it != token.end() && it->is_boolean() && it->get<bool>();
}

// Markers such as "<end>" are the service's own bookkeeping, never words.
bool is_marker(std::string_view text) {
  return !text.empty() && text.front() == '<' && text.back() == '>';
}

}  // namespace

TranscriptAssembler::Step TranscriptAssembler::handle(std::string_view message) {
  // Parsing without exceptions yields a value that is not an object for malformed text; it becomes
  // an empty object, so such a message clears the guess and returns kContinue.
  json parsed = json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) parsed = json::object();

  if (const auto it = parsed.find("error_message"); it != parsed.end() && it->is_string()) {
    error_ = "Speech service: " + it->get<std::string>();
    return Step::kFailed;
  }

  // Cleared before the tokens, so the guess shown is only this message's; a message with no tokens
  // wipes it, while an error message returns earlier and keeps it.
  non_final_.clear();
  if (const auto tokens = parsed.find("tokens"); tokens != parsed.end() && tokens->is_array()) {
    for (const json& token : *tokens) {
      const std::string text = text_of(token);
      // Checked before finality, so a marker reaches neither the final text nor the guess.
      if (is_marker(text)) continue;
      if (!is_final(token)) {
        non_final_ += text;
        continue;
      }
      if (speakers_) {
        std::string speaker = speaker_of(token);
        // Example: final tokens with speakers 1, 1, none, 2 add "\n\nSpeaker 1: " once and then
        // "\n\nSpeaker 2: "; a token without a speaker stays under the current heading.
        if (!speaker.empty() && speaker != last_speaker_) {
          final_ += "\n\nSpeaker " + speaker + ": ";
          last_speaker_ = std::move(speaker);
        }
      }
      final_ += text;
    }
  }

  const auto finished = parsed.find("finished");
  if (finished != parsed.end() && finished->is_boolean() && finished->get<bool>()) {
    return Step::kFinished;
  }
  return Step::kContinue;
}

std::string TranscriptAssembler::live_text(std::string_view prefix) const {
  std::string live;
  live.reserve(prefix.size() + final_.size() + non_final_.size());
  live.append(prefix).append(final_).append(non_final_);
  return live;
}

std::string TranscriptAssembler::result() const {
  // Trimming also drops the blank lines that lead the first speaker heading.
  return text::trim(final_);
}

}  // namespace murmelo::stt
