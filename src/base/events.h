#pragma once

// Events to the pages: a name and one JSON payload, sent to every listener. Emitting works from any
// thread and never waits for a page; an event nobody listens to is dropped.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace murmelo {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, const json& payload) = 0;
};

// Fans each event out to the registered listeners. Listeners must return quickly (the web view's
// listener only queues the event for the main loop).
class EventHub final : public EventSink {
 public:
  using Listener = std::function<void(std::string_view name, const json& payload)>;

  std::uint64_t add_listener(Listener listener);
  void remove_listener(std::uint64_t id);
  void emit(std::string_view name, const json& payload) override;

 private:
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<Listener>>> listeners_;
};

// The `status` event: the one report of every user-visible recording outcome.
void emit_status(EventSink& events, std::string_view state, std::string_view message = "");

}  // namespace murmelo
