#pragma once

// Records every emitted event, for assertions on what the pages would have seen.

#include <mutex>
#include <string>
#include <vector>

#include "base/events.h"

namespace murmelo::testing {

struct RecordedEvent {
  std::string name;
  json payload;
};

class EventRecorder final : public EventSink {
 public:
  void emit(std::string_view name, const json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload});
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Payloads of the events with this name, in order.
  std::vector<json> payloads(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    for (const auto& e : events_) {
      if (e.name == name) out.push_back(e.payload);
    }
    return out;
  }
  // The `status` events as "state/message" strings, in order.
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& p : payloads("status")) {
      out.push_back(p.value("state", "") + "/" + p.value("message", ""));
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

}  // namespace murmelo::testing
