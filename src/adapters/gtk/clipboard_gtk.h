#pragma once

// The clipboard as GTK's CLIPBOARD selection. GTK serves the selection from its main loop, so
// every call is carried out there: a call from another thread is handed to the main context and
// waits (a bounded time) for its answer, while a call on the main loop's own thread runs at once
// and keeps the loop turning until the answer is in, so that it never waits on itself.
//
// Text set with ClipboardHistory::kSkip is offered with the hint that clipboard managers honour
// for passwords ("x-kde-passwordManagerHint" = "secret"): dictated text passes through the
// clipboard only for the paste and should not pile up in the user's clipboard history. A snapshot
// is sensitive when its owner offered that hint.
//
// On X11 each read of our text names the requestor's window. The X server hands every client a
// range of resource ids that share their high bits, so a window of the reader and the window the
// paste went to have the same high bits when the same connection made them: that tells the
// target's read from a clipboard manager's.

#include <glib.h>

#include <cstdint>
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
  std::optional<ClipboardSnapshot> snapshot() override;
  Status set_text(const std::string& text, ClipboardHistory history) override;
  Status clear() override;
  void expect_paste(std::uint64_t target) override;
  TextReaders text_readers() override;

  // Who read one set_text's text, shared with what GTK serves it from.
  struct Reads;

 private:
  template <typename T>
  std::optional<T> on_main_loop(std::function<void(std::function<void(T)> answer)> start);

  GMainContext* context_;
  std::thread::id main_thread_;
  GtkClipboard* clipboard_;
  // The bits of an X11 resource id that name its client; 0 when the display is not X11.
  std::uint64_t client_bits_ = 0;
  std::mutex mutex_;
  // The reads of our latest set_text's text; null after clear().
  std::shared_ptr<Reads> reads_;
};

}  // namespace murmelo::platform
