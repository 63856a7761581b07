#pragma once

// A notifier that records what it was asked to show.

#include <mutex>
#include <string>
#include <vector>

#include "platform/notifier.h"

namespace murmelo::testing {

class FakeNotifier final : public platform::Notifier {
 public:
  struct Shown {
    std::string title;
    std::string body;
  };

  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex_);
    shown_.push_back({title, body});
  }

  std::vector<Shown> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
};

}  // namespace murmelo::testing
