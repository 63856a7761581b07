#pragma once

// The program's contact with other applications: which application a recording is for, putting
// the finished text into the focused application through the clipboard and a simulated Ctrl+V
// (Ctrl+Shift+V in a terminal), putting the user's clipboard text back once the application has
// taken the text, reading the selected text for a transform, and pasting the last dictation again.
// Every text delivered goes without control characters (deliverable_text.h).

#include <cstdint>
#include <future>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/events.h"
#include "base/guarded.h"
#include "base/json.h"
#include "base/result.h"
#include "base/runtime.h"
#include "base/serial_queue.h"
#include "platform/clipboard.h"
#include "platform/foreground_window.h"
#include "platform/keyboard.h"
#include "store/database.h"

namespace murmelo::dictation {

inline constexpr Millis kBeforeRestore{400};
// A busy application may ask for the pasted text late: while nobody has asked yet, the user's
// clipboard waits this long in all before it comes back, and the dictation stays when still
// nobody asked (a paste nobody took is no success).
inline constexpr Millis kLongestBeforeRestore{2000};
inline constexpr Millis kTakenPoll{20};
inline constexpr Millis kBeforeSelectionRead{250};
// A paste waits while the user holds a key (the next dictation's shortcut, begun before this one's
// text arrived), polling this often, and sends its keystroke anyway after the longest wait.
inline constexpr Millis kKeysHeldPoll{10};
inline constexpr Millis kLongestKeysHeld{30000};

struct AppContext {
  std::string app;
  std::string category = "other";
  bool operator==(const AppContext&) const = default;
};

// "email", "ai", "work", "personal", "documents" or "other": the first category one of whose terms
// occurs anywhere in the lower-cased "name title" (so "word" also matches "password").
std::string categorize(std::string_view name, std::string_view title);

// The foreground application and its category; an empty name and "other" when it cannot be read.
AppContext capture_application(platform::ForegroundWindow& foreground);

// What the clipboard holds while a selection is copied, so "nothing was selected" can be told
// apart from a selection: U+2063, "murm" and the process id.
std::string selection_sentinel(std::uint64_t process_id);

// Shared by the recording tasks and the pool's jobs; only references, each part safe to use from
// any thread (the clipboard and keyboard adapters lock themselves).
struct DeliveryContext {
  platform::Clipboard& clipboard;
  platform::Keyboard& keyboard;
  platform::ForegroundWindow& foreground;  // a terminal pastes with Ctrl+Shift+V
  Runtime& runtime;                        // paste-last's wait for its paste
  SerialQueue& pastes;                     // the clipboard's borrowings, one after another
  EventSink& events;
  Clock& clock;  // the waits between the steps
  std::uint64_t process_id = 0;
};

// Puts `text` on the clipboard (as deliverable_text), or gives the clipboard's error message.
Status copy_to_clipboard(platform::Clipboard& clipboard, const std::string& text);
// The `copy_text` command: null, or the clipboard's error message.
JsonResult copy_text(platform::Clipboard& clipboard, const std::string& text);

// A paste running on the runtime's pool (start_paste) until await_paste collects it.
struct PendingPaste {
  std::string text;
  std::future<bool> taken;  // whether an application took the pasted text
};

// Starts pasting `text` into the focused application on the runtime's pool and returns at once:
// the caller can do other work meanwhile (store the history row) and then await the paste.
PendingPaste start_paste(DeliveryContext& context, const std::string& text);

// Waits for the paste: once the application has taken the text the previous clipboard text is back
// (marked as its owner marked it); when the paste could not be done, or nobody took the text, the
// text is left on the clipboard. Emits the final `status`: "done" with an empty message, or "done"
// "clipboard". Blocks the caller, so call it from a task of its own, never from the runtime's
// pool, whose threads do the work.
void await_paste(DeliveryContext& context, PendingPaste paste);

// start_paste and at once await_paste.
void deliver(DeliveryContext& context, const std::string& text);

// The text selected in the focused application, copied with Ctrl+C (Ctrl+Shift+C in a terminal,
// where Ctrl+C would interrupt the running job); empty when nothing was selected or it could not
// be read. Blocks the caller, like deliver().
std::string read_selection(DeliveryContext& context);

// Delivers the newest dictation of the history again, on a task of its own; nothing when there
// is none.
void paste_last(DeliveryContext& context, Guarded<store::Database>& db);

}  // namespace murmelo::dictation
