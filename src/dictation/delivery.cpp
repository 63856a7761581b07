#include "dictation/delivery.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "base/moments.h"
#include "base/pool_answer.h"
#include "base/text.h"
#include "dictation/deliverable_text.h"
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

// Control is held around the key by the caller. Terminals take Ctrl+V for a literal next character
// and Ctrl+C for an interrupt of the job that runs in them, so there the clipboard's keys carry
// Shift as well.
platform::KeyCombo clipboard_key(const char* key,
                                 const std::optional<platform::WindowInfo>& focused) {
  return {focused && focused->terminal ? platform::kShift : platform::kNoModifier, key};
}

// Every text that goes from a recognizer or the service into another application (a paste, the
// text left on the clipboard, a copy from the history) is put on the clipboard here, so none of it
// can carry control characters.
Status offer_text(platform::Clipboard& clipboard, const std::string& text,
                  platform::ClipboardHistory history) {
  return clipboard.set_text(deliverable_text(text), history);
}

// Ctrl+V, or Ctrl+Shift+V in a terminal: Control is let go even when the V failed, so it never
// stays held down.
bool paste_keystroke(platform::Keyboard& keyboard,
                     const std::optional<platform::WindowInfo>& focused) {
  if (!keyboard.press_key("Control").ok()) return false;
  const bool clicked = keyboard.send_combo(clipboard_key("V", focused)).ok();
  const bool released = keyboard.release_key("Control").ok();
  return clicked && released;
}

// Whether the pasted text was taken, waiting never less than the usual wait and at most the
// longest. The target's own read ends the wait at once. A read by another application counts only
// once the longest wait is over: a clipboard manager may read late, and the target may still be
// about to paste, but an application that reads through a helper of its own (Wine's clipboard
// runs in another process) must still get the user's text back.
bool wait_until_taken(DeliveryContext& context, std::stop_token stop) {
  const auto by_target = [&] {
    return context.clipboard.text_readers() == platform::TextReaders::kTarget;
  };
  if (context.clock.sleep_for(kBeforeRestore, stop)) {
    for (Millis waited = kBeforeRestore; waited < kLongestBeforeRestore; waited += kTakenPoll) {
      if (by_target()) return true;
      if (!context.clock.sleep_for(kTakenPoll, stop)) break;
    }
  }
  return context.clipboard.text_readers() != platform::TextReaders::kNobody;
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
  const std::optional<platform::ClipboardSnapshot> previous = context.clipboard.snapshot();
  report_moment("user's clipboard read");
  if (!offer_text(context.clipboard, text, platform::ClipboardHistory::kSkip).ok()) {
    return Pasted::kFailed;
  }
  report_moment("text on the clipboard");
  // No pause before the keystroke: set_text returns once the clipboard is ours for sure, so the
  // target that asks for it on the keystroke gets the dictation.
  wait_until_keys_let_go(context, stop);
  // The window that gets the keystroke is the one focused now, not at the recording's start.
  const std::optional<platform::WindowInfo> target = context.foreground.current();
  // Reads count from just before the keystroke, so that a target that answers at once is not
  // missed; a clipboard manager that copied the new text when it appeared has read already.
  context.clipboard.expect_paste(target ? target->handle : 0);
  if (!paste_keystroke(context.keyboard, target)) return Pasted::kFailed;
  report_moment("paste keystroke sent");
  // Restoring before the application has read the clipboard would paste the user's old text.
  if (!wait_until_taken(context, stop)) return Pasted::kNotTaken;
  // With no text before (an image, nothing), the delivered text stays: there is nothing to restore.
  if (previous) (void)platform::restore(context.clipboard, *previous);
  return Pasted::kTaken;
}

std::string copy_selection(DeliveryContext& context, std::stop_token stop) {
  const std::optional<platform::ClipboardSnapshot> previous = context.clipboard.snapshot();
  const std::string sentinel = selection_sentinel(context.process_id);
  if (!context.clipboard.set_text(sentinel, platform::ClipboardHistory::kSkip).ok()) return {};
  const std::optional<platform::WindowInfo> focused = context.foreground.current();
  // Modifiers still held from the shortcut would turn Ctrl+C into something else.
  for (const char* key : {"Shift", "Alt", "Control", "Super"}) {
    (void)context.keyboard.release_key(key);
  }
  if (!context.keyboard.press_key("Control").ok()) return {};
  (void)context.keyboard.send_combo(clipboard_key("C", focused));
  if (!context.keyboard.release_key("Control").ok()) return {};
  context.clock.sleep_for(kBeforeSelectionRead, stop);
  std::string copied = context.clipboard.text().value_or("");
  if (previous) (void)platform::restore(context.clipboard, *previous);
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
  return offer_text(clipboard, text, platform::ClipboardHistory::kKeep);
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
