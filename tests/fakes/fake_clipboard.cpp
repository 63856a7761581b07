/*
 * Keeps the clipboard contents as optional text with sensitive and image flags, and logs each call
 * as a string. set_text and clear change the contents on behalf of the code under test, while the
 * hold_ setters stand in for other programs and clear written_. text_readers therefore reports
 * kNobody until the code writes again and then calls expect_paste.
 */
#include "fakes/fake_clipboard.h"

namespace murmelo::testing {

std::optional<std::string> FakeClipboard::text() {
  std::lock_guard lock(mutex_);
  // Holding an image or nothing counts as a failed read.
  calls_.push_back(text_ ? "read" : "read failed");
  return text_;
}

std::optional<platform::ClipboardSnapshot> FakeClipboard::snapshot() {
  std::lock_guard lock(mutex_);
  calls_.push_back(text_ ? "read" : "read failed");
  if (!text_) return std::nullopt;
  return platform::ClipboardSnapshot{*text_, sensitive_};
}

// With fail_writes nothing changes; with leave_unconfirmed the text is still held but is left out
// of writes and the call fails.
Status FakeClipboard::set_text(const std::string& text, platform::ClipboardHistory history) {
  std::lock_guard lock(mutex_);
  const std::string call =
      (history == platform::ClipboardHistory::kSkip ? "write secret " : "write ") + text;
  if (fail_writes_) {
    calls_.push_back(call + " failed");
    return fail("The clipboard is in use by another program.");
  }
  calls_.push_back(unconfirmed_ ? call + " unconfirmed" : call);
  if (!unconfirmed_) writes_.push_back(text);
  text_ = text;
  sensitive_ = history == platform::ClipboardHistory::kSkip;
  image_ = false;
  written_ = true;
  // A new write needs its own expect_paste before text_readers reports a reader.
  expected_ = false;
  if (unconfirmed_) return fail("The clipboard could not be taken over.");
  return {};
}

Status FakeClipboard::clear() {
  std::lock_guard lock(mutex_);
  calls_.push_back("clear");
  text_.reset();
  sensitive_ = false;
  image_ = false;
  written_ = false;
  return {};
}

void FakeClipboard::expect_paste(std::uint64_t target) {
  std::lock_guard lock(mutex_);
  calls_.push_back("expect paste " + std::to_string(target));
  // Arms only when the latest change came from set_text; after clear or a hold_ call it stays off.
  // The target is only logged.
  expected_ = written_;
}

// The take_late predicate runs under this non-recursive mutex, so it must not call back into the
// clipboard.
platform::TextReaders FakeClipboard::text_readers() {
  std::lock_guard lock(mutex_);
  if (!written_ || !expected_ || untaken_ || (taken_now_ && !taken_now_())) {
    return platform::TextReaders::kNobody;
  }
  return others_ ? platform::TextReaders::kOthers : platform::TextReaders::kTarget;
}

void FakeClipboard::read_by_others(bool others) {
  std::lock_guard lock(mutex_);
  others_ = others;
}

void FakeClipboard::take_late(std::function<bool()> taken_now) {
  std::lock_guard lock(mutex_);
  taken_now_ = std::move(taken_now);
}

void FakeClipboard::leave_unconfirmed(bool unconfirmed) {
  std::lock_guard lock(mutex_);
  unconfirmed_ = unconfirmed;
}

void FakeClipboard::leave_untaken(bool untaken) {
  std::lock_guard lock(mutex_);
  untaken_ = untaken;
}

void FakeClipboard::hold_text(std::string text) {
  std::lock_guard lock(mutex_);
  written_ = false;
  text_ = std::move(text);
  sensitive_ = false;
  image_ = false;
}

void FakeClipboard::hold_secret(std::string text) {
  hold_text(std::move(text));
  std::lock_guard lock(mutex_);
  sensitive_ = true;
}

void FakeClipboard::hold_image() {
  std::lock_guard lock(mutex_);
  written_ = false;
  text_.reset();
  image_ = true;
}

void FakeClipboard::hold_nothing() {
  std::lock_guard lock(mutex_);
  written_ = false;
  text_.reset();
  image_ = false;
}

void FakeClipboard::fail_writes(bool fail) {
  std::lock_guard lock(mutex_);
  fail_writes_ = fail;
}

bool FakeClipboard::holds_image() const {
  std::lock_guard lock(mutex_);
  return image_;
}

std::optional<std::string> FakeClipboard::peek() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::vector<std::string> FakeClipboard::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeClipboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace murmelo::testing
