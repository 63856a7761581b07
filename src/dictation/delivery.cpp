#include "dictation/delivery.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "base/moments.h"
#include "base/pool_answer.h"
#include "base/text.h"
#include "store/history.h"

namespace murmelo::dictation {
namespace {

struct Category {
  std::string_view name;
  std::array<std::string_view, 9> terms;  // unused places stay empty
};

// The order matters: the first category with a matching term wins.
constexpr std::array<Category, 5> kCategories{{
    {"email", {"outlook", "thunderbird", "gmail", "mail", "spark", "proton"}},
    {"ai", {"chatgpt", "claude", "gemini", "perplexity", "copilot", "deepseek", "grok"}},
    {"work",
     {"slack", "teams", "zoom", "google chat", "mattermost", "linear", "jira", "asana", "clickup"}},
    {"personal",
     {"whatsapp", "telegram", "messenger", "viber", "signal", "discord", "instagram", "imessage",
      "messages"}},
    {"documents",
     {"word", "docs", "notion", "obsidian", "onenote", "pages", "evernote", "libreoffice",
      "writer"}},
}};

const platform::KeyCombo kV{platform::kNoModifier, "V"};
// Control is held by the keystroke itself; terminals take Ctrl+V for a literal next character.
const platform::KeyCombo kTerminalV{platform::kShift, "V"};
const platform::KeyCombo kC{platform::kNoModifier, "C"};

// Ctrl+V, or Ctrl+Shift+V in a terminal: Control is let go even when the V failed, so it never
// stays held down.
bool paste_keystroke(platform::Keyboard& keyboard, bool terminal) {
  if (!keyboard.press_key("Control").ok()) return false;
  const bool clicked = keyboard.send_combo(terminal ? kTerminalV : kV).ok();
  const bool released = keyboard.release_key("Control").ok();
  return clicked && released;
}

// Whether the pasted text was asked for within the longest wait; never less than the usual wait.
bool wait_until_taken(DeliveryContext& context, std::stop_token stop) {
  if (!context.clock.sleep_for(kBeforeRestore, stop)) return context.clipboard.text_taken();
  for (Millis waited = kBeforeRestore; waited < kLongestBeforeRestore; waited += kTakenPoll) {
    if (context.clipboard.text_taken()) return true;
    if (!context.clock.sleep_for(kTakenPoll, stop)) break;
  }
  return context.clipboard.text_taken();
}

// While the user holds a key the keystroke would go to whoever grabbed that key (X11 hands every
// key to the owner of a held shortcut), and a held Shift or Alt would change it.
void wait_until_keys_let_go(DeliveryContext& context, std::stop_token stop) {
  for (Millis waited{0}; waited < kLongestKeysHeld; waited += kKeysHeldPoll) {
    if (!context.keyboard.any_key_held()) return;
    if (!context.clock.sleep_for(kKeysHeldPoll, stop)) return;
  }
}

enum class Pasted { kTaken, kNotTaken, kFailed };

Pasted paste(DeliveryContext& context, const std::string& text, std::stop_token stop) {
  const std::optional<std::string> previous = context.clipboard.text();
  report_moment("user's clipboard read");
  if (!context.clipboard.set_text(text, platform::ClipboardHistory::kSkip).ok()) {
    return Pasted::kFailed;
  }
  report_moment("text on the clipboard");
  context.clock.sleep_for(kBeforePaste, stop);
  wait_until_keys_let_go(context, stop);
  // The window that gets the keystroke is the one focused now, not at the recording's start.
  const std::optional<platform::WindowInfo> target = context.foreground.current();
  if (!paste_keystroke(context.keyboard, target && target->terminal)) return Pasted::kFailed;
  report_moment("paste keystroke sent");
  // Restoring before the application has read the clipboard would paste the user's old text.
  if (!wait_until_taken(context, stop)) return Pasted::kNotTaken;
  // With no text before (an image, nothing), the delivered text stays: there is nothing to restore.
  if (previous) (void)context.clipboard.set_text(*previous, platform::ClipboardHistory::kKeep);
  return Pasted::kTaken;
}

std::string copy_selection(DeliveryContext& context, std::stop_token stop) {
  const std::optional<std::string> previous = context.clipboard.text();
  const std::string sentinel = selection_sentinel(context.process_id);
  if (!context.clipboard.set_text(sentinel, platform::ClipboardHistory::kSkip).ok()) return {};
  // Modifiers still held from the shortcut would turn Ctrl+C into something else.
  for (const char* key : {"Shift", "Alt", "Control", "Super"}) {
    (void)context.keyboard.release_key(key);
  }
  if (!context.keyboard.press_key("Control").ok()) return {};
  (void)context.keyboard.send_combo(kC);
  if (!context.keyboard.release_key("Control").ok()) return {};
  context.clock.sleep_for(kBeforeSelectionRead, stop);
  std::string copied = context.clipboard.text().value_or("");
  if (previous) (void)context.clipboard.set_text(*previous, platform::ClipboardHistory::kKeep);
  return copied == sentinel ? std::string() : copied;
}

}  // namespace

std::string categorize(std::string_view name, std::string_view title) {
  std::string haystack(name);
  haystack += ' ';
  haystack += title;
  const std::string lower = text::to_lower(haystack);
  for (const Category& category : kCategories) {
    for (std::string_view term : category.terms) {
      if (!term.empty() && lower.find(term) != std::string::npos) {
        return std::string(category.name);
      }
    }
  }
  return "other";
}

AppContext capture_application(platform::ForegroundWindow& foreground) {
  const std::optional<platform::WindowInfo> window = foreground.current();
  if (!window) return {};
  return {window->program, categorize(window->program, window->title)};
}

std::string selection_sentinel(std::uint64_t process_id) {
  return "\u2063murm" + std::to_string(process_id);
}

Status copy_to_clipboard(platform::Clipboard& clipboard, const std::string& text) {
  return clipboard.set_text(text, platform::ClipboardHistory::kKeep);
}

JsonResult copy_text(platform::Clipboard& clipboard, const std::string& text) {
  MURMELO_TRY(copy_to_clipboard(clipboard, text));
  return json(nullptr);
}

PendingPaste start_paste(DeliveryContext& context, const std::string& text) {
  // The job keeps its own copy of the text: it must not depend on the caller's frame.
  return {text, start_in_order<bool>(
                    context.pastes,
                    [&context, text](std::stop_token stop) {
                      return paste(context, text, stop) == Pasted::kTaken;
                    },
                    false)};
}

void await_paste(DeliveryContext& context, PendingPaste paste) {
  if (answer_of(paste.taken, false)) {
    emit_status(context.events, "done");
    return;
  }
  // Left for the user to paste by hand, as a text of their own.
  (void)copy_to_clipboard(context.clipboard, paste.text);
  emit_status(context.events, "done", "clipboard");
}

void deliver(DeliveryContext& context, const std::string& text) {
  await_paste(context, start_paste(context, text));
}

std::string read_selection(DeliveryContext& context) {
  std::future<std::string> copied = start_in_order<std::string>(
      context.pastes, [&context](std::stop_token stop) { return copy_selection(context, stop); },
      std::string());
  return answer_of(copied, std::string());
}

void paste_last(DeliveryContext& context, Guarded<store::Database>& db) {
  auto newest =
      store::query_history(db, {.kind = to_string(RecordingKind::kDictation), .limit = 1});
  if (!newest.ok() || newest->empty()) return;
  context.runtime.spawn(
      [&context, text = newest->front().text](std::stop_token) { deliver(context, text); });
}

}  // namespace murmelo::dictation
