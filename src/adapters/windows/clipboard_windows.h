#pragma once

// The Windows clipboard, text only (CF_UNICODETEXT).
//
// Our text is offered by delayed rendering: the clipboard holds only the promise of the format,
// and the system asks our message-only window for the text (WM_RENDERFORMAT) the first time a
// program reads it, while that program holds the clipboard open. That request is how we learn who
// read it: the process of the window that opened the clipboard, against the process of the window
// the paste went to. Once rendered, the text stays on the clipboard and later reads go unseen, so a
// text some program read before expect_paste() is offered again, unrendered, for the paste. When
// the window goes (the program ends) the system asks for every promised format at once
// (WM_RENDERALLFORMATS), so the text outlives us.
//
// Text set with ClipboardHistory::kSkip carries the formats Windows' clipboard history, its cloud
// sync and well-behaved clipboard managers read as "leave this alone":
// "ExcludeClipboardContentFromMonitorProcessing", and "CanIncludeInClipboardHistory" and
// "CanUploadToCloudClipboard" as a DWORD 0. A snapshot is sensitive when its owner put the first,
// or the second as 0.
//
// Made on the thread whose message loop serves the window; its calls may come from any thread.
// Another program may hold the clipboard open for a moment: opening it is retried briefly.

#include <windows.h>

#include <memory>
#include <mutex>

#include "adapters/windows/own_window.h"
#include "platform/clipboard.h"

namespace murmelo::platform {

class WindowsClipboard final : public Clipboard {
 public:
  WindowsClipboard();
  ~WindowsClipboard() override;

  // Whether the message window could be made; every call fails without it.
  bool ready() const { return window_.handle() != nullptr; }

  std::optional<std::string> text() override;
  std::optional<ClipboardSnapshot> snapshot() override;
  Status set_text(const std::string& text, ClipboardHistory history) override;
  Status clear() override;
  void expect_paste(std::uint64_t target) override;
  TextReaders text_readers() override;

 private:
  // One set_text's text and who has read it.
  struct Offer {
    std::wstring text;
    bool sensitive = false;
    bool rendered = false;  // some program has had it: further reads are not seen
    bool expected = false;  // expect_paste came
    DWORD target_process = 0;
    TextReaders readers = TextReaders::kNobody;
  };

  std::optional<LRESULT> on_message(UINT message, WPARAM wparam);
  // While the clipboard is open and ours: empties it and promises the offer's formats.
  bool put_offer(const Offer& offer);
  void render_text(bool noting_reader);

  UINT exclude_format_;
  UINT history_format_;
  UINT cloud_format_;
  std::mutex mutex_;
  // The latest set_text's offer; null after clear().
  std::shared_ptr<Offer> offer_;
  OwnWindow window_;  // last: it goes first, while the offer is still there to render
};

}  // namespace murmelo::platform
