#pragma once

// Optional callbacks: a hook the caller did not set is simply skipped.

#include <functional>
#include <utility>

namespace murmelo {

template <typename... Params, typename... Args>
void call_if_set(const std::function<void(Params...)>& callback, Args&&... args) {
  if (callback) callback(std::forward<Args>(args)...);
}

}  // namespace murmelo
