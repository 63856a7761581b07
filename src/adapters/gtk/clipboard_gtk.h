#pragma once

// The clipboard as GTK's CLIPBOARD selection. GTK serves the selection from its main loop, so
// every call is carried out there: a call from another thread is handed to the main context and
// waits (a bounded time) for its answer, while a call on the main loop's own thread runs at once
// and keeps the loop turning until the answer is in, so that it never waits on itself.
//
// Text set with ClipboardHistory::kSkip is offered with the hint that clipboard managers honour
// for passwords ("x-kde-passwordManagerHint" = "secret"): dictated text passes through the
// clipboard only for the paste and should not pile up in the user's clipboard history.

#include <glib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clipboard.h"

typedef struct _GtkClipboard GtkClipboard;

namespace murmelo::platform {

class GtkTextClipboard final : public Clipboard {
 public:
  // On the thread that runs GTK's main loop, after gtk_init(); `context` is that loop's context
  // (null: the default one).
  explicit GtkTextClipboard(GMainContext* context = nullptr);
  ~GtkTextClipboard() override;

  std::optional<std::string> text() override;
  Status set_text(const std::string& text, ClipboardHistory history) override;
  Status clear() override;
  bool text_taken() override;

 private:
  template <typename T>
  std::optional<T> on_main_loop(std::function<void(std::function<void(T)> answer)> start);

  GMainContext* context_;
  std::thread::id main_thread_;
  GtkClipboard* clipboard_;
  std::mutex mutex_;
  // Whether the text of our latest set_text was asked for; null after clear().
  std::shared_ptr<std::atomic<bool>> taken_;
};

}  // namespace murmelo::platform
