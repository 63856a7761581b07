#pragma once

// The system clipboard, text only. Other content (an image) reads as no text.

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace murmelo::platform {

// Whether clipboard managers may keep a text in their history. Dictated text is on the clipboard
// only for the paste, so it is marked as the managers' hint for passwords asks; what the user
// copies on purpose is not, and what the user had there before is put back as its owner marked it.
enum class ClipboardHistory { kKeep, kSkip };

// The clipboard's text as its owner offered it, so that it can be put back the same way after the
// program borrowed the clipboard.
struct ClipboardSnapshot {
  std::string text;
  // The owner asked clipboard managers not to keep it (a password manager's copy).
  bool sensitive = false;
  bool operator==(const ClipboardSnapshot&) const = default;
};

// Who has read the latest set_text() since expect_paste().
enum class TextReaders {
  kNobody,
  // Only applications other than the one the paste went to (a clipboard manager, or a helper the
  // target reads through, which the system does not tell apart).
  kOthers,
  // The application that owns the window the paste went to, or a reader the system does not name.
  kTarget,
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::optional<std::string> text() = 0;
  // The text and whether its owner marked it as sensitive; nothing when the clipboard holds no
  // text.
  virtual std::optional<ClipboardSnapshot> snapshot() = 0;
  // Returns once the clipboard is ours for sure (the display server has taken our claim): from
  // then on every application that asks for the clipboard gets `text`, so a paste keystroke may
  // follow at once. A claim that cannot be confirmed fails.
  virtual Status set_text(const std::string& text, ClipboardHistory history) = 0;
  // Empties the clipboard (used before copying a selection so a stale text is not taken for it).
  virtual Status clear() = 0;
  // The paste keystroke for the latest set_text() is about to go to the window `target`
  // (WindowInfo::handle, 0 when unknown). Reads before this call (a clipboard manager copies each
  // new text at once) do not count for text_readers().
  virtual void expect_paste(std::uint64_t target) = 0;
  // Who has asked for the text of the latest set_text() since expect_paste(): asking only which
  // formats are offered does not count. kNobody before expect_paste() and after clear().
  virtual TextReaders text_readers() = 0;
};

// Puts a snapshot back as it was taken.
inline Status restore(Clipboard& clipboard, const ClipboardSnapshot& snapshot) {
  return clipboard.set_text(snapshot.text,
                            snapshot.sensitive ? ClipboardHistory::kSkip : ClipboardHistory::kKeep);
}

}  // namespace murmelo::platform
