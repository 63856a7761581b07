#pragma once

// The system clipboard, text only. Other content (an image) reads as no text.

#include <optional>
#include <string>

#include "base/result.h"

namespace murmelo::platform {

// Whether clipboard managers may keep a text in their history. Dictated text is on the clipboard
// only for the paste, so it is marked as the managers' hint for passwords asks; what the user
// copies on purpose, or had there before, is not.
enum class ClipboardHistory { kKeep, kSkip };

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::optional<std::string> text() = 0;
  virtual Status set_text(const std::string& text, ClipboardHistory history) = 0;
  // Empties the clipboard (used before copying a selection so a stale text is not taken for it).
  virtual Status clear() = 0;
  // Whether an application has asked for the text of the latest set_text() since it was set, so a
  // paste can tell that the target took it. Asking only which formats are offered does not count.
  // False after clear().
  virtual bool text_taken() = 0;
};

}  // namespace murmelo::platform
