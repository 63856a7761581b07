#pragma once

// A clipboard for unit tests: holds text, an image (no text) or nothing; records every call and
// can refuse writes.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace murmelo::testing {

class FakeClipboard final : public platform::Clipboard {
 public:
  std::optional<std::string> text() override;
  Status set_text(const std::string& text, platform::ClipboardHistory history) override;
  Status clear() override;
  // True after a successful set_text, as if the target application had taken the text, unless
  // leave_untaken(true).
  bool text_taken() override;

  void hold_text(std::string text);
  void hold_image();  // something that is not text
  void hold_nothing();
  void fail_writes(bool fail);
  // No application takes what is set (a window that ignores the paste keystroke).
  void leave_untaken(bool untaken);
  // What is set counts as taken only once `taken_now` says so (an application that reads late).
  void take_late(std::function<bool()> taken_now);
  // Whether it holds the image put there by hold_image.
  bool holds_image() const;
  // What it holds as text, without recording a read.
  std::optional<std::string> peek() const;
  // "read", "write {text}" ("write secret {text}" for text kept out of the managers' history),
  // "clear", with " failed" added when the call failed.
  std::vector<std::string> calls() const;
  // Every text written successfully, in order.
  std::vector<std::string> writes() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  bool image_ = false;
  bool fail_writes_ = false;
  bool written_ = false;  // the text held was set through set_text
  bool untaken_ = false;
  std::function<bool()> taken_now_;
  std::vector<std::string> calls_;
  std::vector<std::string> writes_;
};

}  // namespace murmelo::testing
