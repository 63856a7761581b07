/*
 * Keeps listeners as id and shared_ptr pairs under one mutex. Ids count up from 1 and are never
 * reused. emit takes a snapshot of the list and calls each listener outside the lock.
 */
#include "base/events.h"

#include <algorithm>

namespace murmelo {

std::uint64_t EventHub::add_listener(Listener listener) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  // Held through a shared_ptr so that a listener removed during an emit stays alive until its call
  // from that snapshot returns.
  listeners_.emplace_back(id, std::make_shared<Listener>(std::move(listener)));
  return id;
}

void EventHub::remove_listener(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // An id that is unknown or already removed changes nothing.
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void EventHub::emit(std::string_view name, const json& payload) {
  // Call the listeners outside the lock so a listener may add or remove listeners.
  std::vector<std::shared_ptr<Listener>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : listeners_) targets.push_back(entry.second);
  }
  // A listener removed during this loop may still receive this event; one added during it first
  // hears the next event.
  for (const auto& listener : targets) (*listener)(name, payload);
}

void emit_status(EventSink& events, std::string_view state, std::string_view message) {
  // An empty message is still sent, as "".
  events.emit("status", json{{"state", state}, {"message", message}});
}

}  // namespace murmelo
