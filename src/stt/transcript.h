#pragma once

// The growing transcript of one recognition session, built from the service's text messages. Only
// the receiving side of a session touches it, so it needs no lock.

#include <string>
#include <string_view>

namespace murmelo::stt {

class TranscriptAssembler {
 public:
  explicit TranscriptAssembler(bool speaker_separation) : speakers_(speaker_separation) {}

  enum class Step {
    kContinue,  // keep receiving
    kFinished,  // the service processed all audio: the session is over
    kFailed,    // the service reported a failure: error() says which
  };

  // Takes one text message. Text that is not a JSON object is a message with no members.
  Step handle(std::string_view message);

  // What the user sees while the recording runs: prefix, final text and the current non-final text.
  std::string live_text(std::string_view prefix) const;
  // The final text as it stands; never shrinks.
  const std::string& final_text() const { return final_; }
  // The final text without leading or trailing Unicode white space: the session's result.
  std::string result() const;
  // "Speech service: {message}" after kFailed.
  const std::string& error() const { return error_; }

 private:
  bool speakers_;
  std::string final_;
  std::string non_final_;
  std::string last_speaker_;
  std::string error_;
};

}  // namespace murmelo::stt
