#pragma once

// One connection to the Wayland compositor whose events a thread of its own serves, for the
// adapters that must answer the compositor at any time (the clipboard hands out our text, the
// focused window follows the windows' states). Calls from other threads are handed to that thread
// with call(), so that only it ever touches the connection's objects.

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"

namespace murmelo::platform {

class WaylandConnection {
 public:
  // Called for each global the compositor offers, on the thread that opens the connection.
  using Bind = std::function<void(wl_registry* registry, std::uint32_t name,
                                  std::string_view interface, std::uint32_t version)>;

  static constexpr std::chrono::milliseconds kLongestCall{2000};

  // Connects to the compositor at `socket` (a name in $XDG_RUNTIME_DIR or a path; empty: that of
  // $WAYLAND_DISPLAY) and hands every global to `bind`. `what` names the facility in the error.
  static Result<std::unique_ptr<WaylandConnection>> open(const std::string& socket,
                                                         std::string_view what, Bind bind);
  // Stops serving (see stop()) and disconnects. The owner destroys its objects before.
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  wl_display* display() const { return display_; }
  // Waits until the compositor has handled every request so far and sent its answers' events.
  Status roundtrip();
  // Serves the events from now on, on the connection's own thread.
  void start_serving();
  // Ends the serving thread (the owner's first step before it destroys its objects).
  void stop();

  // Runs `work` on the serving thread and waits for its answer at most kLongestCall; `fallback`
  // when it did not run in time or the connection has ended.
  template <typename T>
  T call(std::function<T()> work, T fallback) {
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> answer = promise->get_future();
    if (!post([promise, work = std::move(work)] { promise->set_value(work()); })) return fallback;
    if (answer.wait_for(kLongestCall) != std::future_status::ready) return fallback;
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return fallback;  // the thread ended before it got to the job
    }
  }

 private:
  WaylandConnection(wl_display* display, int wake_fd);
  bool post(std::function<void()> job);
  void wake() const;
  void serve(std::stop_token stop);

  wl_display* display_;
  wl_registry* registry_ = nullptr;
  Bind bind_;
  int wake_fd_;
  std::mutex jobs_mutex_;
  std::deque<std::function<void()>> jobs_;  // under jobs_mutex_
  bool stopped_ = false;                    // under jobs_mutex_
  std::jthread thread_;
};

}  // namespace murmelo::platform
