/*
 * Opens a display connection and an eventfd, and binds the compositor's globals through the stored
 * callback during one roundtrip on the opening thread. After start_serving, a jthread loops: it
 * runs the queued jobs, flushes requests, waits on the display socket and the eventfd, and
 * dispatches what arrived. post() queues a job under jobs_mutex_ and writes the eventfd so the
 * wait ends early. stop() and the thread's own end both set stopped_, after which post() refuses
 * every job.
 */
#include "adapters/wayland/wayland_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace murmelo::platform {
namespace {

// `data` is the address of the connection's bind_ member, which stays put because the connection
// lives on the heap.
void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
  (*static_cast<WaylandConnection::Bind*>(data))(registry, name, interface, version);
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener{on_global, on_global_remove};

}  // namespace

Result<std::unique_ptr<WaylandConnection>> WaylandConnection::open(const std::string& socket,
                                                                   std::string_view what,
                                                                   Bind bind) {
  wl_display* display = wl_display_connect(socket.empty() ? nullptr : socket.c_str());
  if (display == nullptr) {
    return fail(std::string(what) +
                " on Wayland needs a compositor, and none answers at WAYLAND_DISPLAY.");
  }
  // Non-blocking, so wake() never blocks; writes add to one counter, and a single read drains them
  // all.
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) {
    wl_display_disconnect(display);
    return fail(std::string(what) + " cannot wait for its connection: " + std::strerror(errno));
  }
  // Owned from here on, so a failed roundtrip still destroys the registry, disconnects and closes
  // the eventfd.
  std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display, wake_fd));
  // Set before the listener is added, since the listener is handed bind_'s address.
  connection->bind_ = std::move(bind);
  connection->registry_ = wl_display_get_registry(display);
  wl_registry_add_listener(connection->registry_, &kRegistryListener, &connection->bind_);
  // The roundtrip delivers the globals, so bind has run for each of them before open returns.
  MURMELO_TRY(connection->roundtrip());
  return connection;
}

WaylandConnection::WaylandConnection(wl_display* display, int wake_fd)
    : display_(display), wake_fd_(wake_fd) {}

WaylandConnection::~WaylandConnection() {
  // The serving thread must have ended before the registry and display it uses are destroyed.
  stop();
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
  ::close(wake_fd_);
}

Status WaylandConnection::roundtrip() {
  if (wl_display_roundtrip(display_) < 0) {
    return fail("The connection to the Wayland compositor broke: " +
                std::string(std::strerror(wl_display_get_error(display_))) + ".");
  }
  return {};
}

void WaylandConnection::start_serving() {
  thread_ = std::jthread([this](std::stop_token stop) { serve(std::move(stop)); });
}

void WaylandConnection::stop() {
  {
    std::lock_guard lock(jobs_mutex_);
    stopped_ = true;
  }
  if (thread_.joinable()) {
    thread_.request_stop();
    // Ends the wait at once rather than after up to a second.
    wake();
    thread_.join();
  }
}

bool WaylandConnection::post(std::function<void()> job) {
  {
    std::lock_guard lock(jobs_mutex_);
    if (stopped_ || !thread_.joinable()) return false;
    jobs_.push_back(std::move(job));
  }
  wake();
  return true;
}

void WaylandConnection::wake() const {
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

void WaylandConnection::serve(std::stop_token stop) {
  const int display_fd = wl_display_get_fd(display_);
  while (!stop.stop_requested()) {
    // Jobs run outside the lock, so a job may itself post further jobs.
    std::deque<std::function<void()>> due;
    {
      std::lock_guard lock(jobs_mutex_);
      due.swap(jobs_);
    }
    for (auto& job : due) job();
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
    std::array<pollfd, 2> ready{{{display_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}}};
    // A one-second timeout; every prepare_read must be followed by exactly one read or cancel.
    if (::poll(ready.data(), ready.size(), 1000) > 0 && (ready[0].revents & POLLIN) != 0) {
      wl_display_read_events(display_);
    } else {
      wl_display_cancel_read(display_);
    }
    if ((ready[1].revents & POLLIN) != 0) {
      // Reading resets the eventfd's counter to zero, so the next poll waits again.
      std::uint64_t count = 0;
      (void)!::read(wake_fd_, &count, sizeof count);
    }
    if (wl_display_dispatch_pending(display_) < 0) break;  // the compositor went away
  }
  // Clearing destroys the queued jobs and their promises; each waiting call() then gets a
  // broken-promise error and returns its fallback.
  std::lock_guard lock(jobs_mutex_);
  stopped_ = true;
  jobs_.clear();  // their callers get their fallback
}

}  // namespace murmelo::platform
