#pragma once

// What a recording is for: the one name of that concept across the program. The shortcuts start
// recordings of a kind, the controller runs them, history rows and pending items store the kind as
// text, and the service is told the kind of each session.

#include <optional>
#include <string_view>

namespace murmelo {

enum class RecordingKind {
  kDictation,  // the words go into the focused application
  kTranslate,  // a dictation whose text is translated first
  kTransform,  // spoken instructions that rewrite the selected text
  kMeeting,    // a long recording kept in the history, summarized
};

// The stored form: "dictation", "transform" or "meeting". A translation is stored as the dictation
// it is, so no text names kTranslate.
constexpr std::string_view to_string(RecordingKind kind) {
  switch (kind) {
    case RecordingKind::kDictation:
    case RecordingKind::kTranslate:
      return "dictation";
    case RecordingKind::kTransform:
      return "transform";
    case RecordingKind::kMeeting:
      return "meeting";
  }
  return "dictation";
}

// The kind a stored text names; nothing for other texts.
constexpr std::optional<RecordingKind> parse_recording_kind(std::string_view text) {
  if (text == "dictation") return RecordingKind::kDictation;
  if (text == "transform") return RecordingKind::kTransform;
  if (text == "meeting") return RecordingKind::kMeeting;
  return std::nullopt;
}

}  // namespace murmelo
