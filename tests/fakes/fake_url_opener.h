#pragma once

// A URL opener that records every address it was asked to open. A test can act as the browser by
// setting `on_open`, which runs inside open() (start a thread there for anything that waits), or
// by picking the address up with wait_for_open().

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/url_opener.h"

namespace murmelo::testing {

class FakeUrlOpener final : public platform::UrlOpener {
 public:
  Status open(const std::string& url) override {
    std::function<void(const std::string&)> browser;
    {
      std::lock_guard lock(mutex_);
      if (failure_) return fail(*failure_);
      opened_.push_back(url);
      browser = on_open_;
    }
    changed_.notify_all();
    if (browser) browser(url);
    return {};
  }

  // --- set-up
  // open() fails with this text from now on (nothing when reset).
  void fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
  }
  void on_open(std::function<void(const std::string&)> browser) {
    std::lock_guard lock(mutex_);
    on_open_ = std::move(browser);
  }

  // --- what happened
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // Waits (in real time) until at least `count` addresses were opened; returns the last one.
  std::optional<std::string> wait_for_open(
      std::size_t count = 1, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return opened_.size() >= count; }))
      return std::nullopt;
    return opened_.back();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> opened_;
  std::optional<std::string> failure_;
  std::function<void(const std::string&)> on_open_;
};

}  // namespace murmelo::testing
