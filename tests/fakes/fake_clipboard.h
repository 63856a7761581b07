#pragma once

// A clipboard for unit tests: holds text (marked sensitive or not), an image (no text) or
// nothing; records every call and can refuse writes.

#include <cstdint>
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
  std::optional<platform::ClipboardSnapshot> snapshot() override;
  Status set_text(const std::string& text, platform::ClipboardHistory history) override;
  Status clear() override;
  void expect_paste(std::uint64_t target) override;
  // kTarget once a successful set_text is followed by expect_paste, as if the target application
  // had taken the text at once; leave_untaken, take_late and read_by_others change that.
  platform::TextReaders text_readers() override;

  void hold_text(std::string text);
  // Text whose owner asked clipboard managers not to keep it.
  void hold_secret(std::string text);
  void hold_image();  // something that is not text
  void hold_nothing();
  void fail_writes(bool fail);
  // Written text is offered (and held) but the claim is never confirmed: set_text fails.
  void leave_unconfirmed(bool unconfirmed);
  // No application takes what is set (a window that ignores the paste keystroke).
  void leave_untaken(bool untaken);
  // What is set counts as taken only once `taken_now` says so (an application that reads late).
  void take_late(std::function<bool()> taken_now);
  // Only other applications read what is set (a clipboard manager reading late; a target reading
  // through a helper of its own).
  void read_by_others(bool others);
  // Whether it holds the image put there by hold_image.
  bool holds_image() const;
  // What it holds as text, without recording a read.
  std::optional<std::string> peek() const;
  // "read", "write {text}" ("write secret {text}" for text kept out of the managers' history),
  // "clear", "expect paste {target}", with " failed" added when the call failed (" unconfirmed"
  // when the text was offered but never confirmed).
  std::vector<std::string> calls() const;
  // Every text written successfully, in order.
  std::vector<std::string> writes() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  bool sensitive_ = false;
  bool image_ = false;
  bool fail_writes_ = false;
  bool unconfirmed_ = false;
  bool written_ = false;   // the text held was set through set_text
  bool expected_ = false;  // expect_paste came after the latest set_text
  bool untaken_ = false;
  bool others_ = false;
  std::function<bool()> taken_now_;
  std::vector<std::string> calls_;
  std::vector<std::string> writes_;
};

}  // namespace murmelo::testing
