#pragma once

// One connection to the PulseAudio server on a threaded main loop: the part the PulseAudio adapters
// share. Everything that touches the context or a stream runs with the loop locked (PulseLock), or
// on the loop's own thread inside a callback.

#include <pulse/pulseaudio.h>

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace murmelo::platform::pulse {

class Connection {
 public:
  // Starts the loop; connecting waits for the first use.
  static std::shared_ptr<Connection> create(std::string server, std::string client_name);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }

  // With the loop locked: the ready context, connecting first (again, after a failure).
  Result<pa_context*> context();

  // With the loop locked: waits until `op` is done or cancelled and releases it. False when the
  // connection failed meanwhile (the operation's callback may then never have run).
  bool wait(pa_operation* op);

  // With the loop locked: waits until `done()` holds or the connection fails.
  bool wait_for(const std::function<bool()>& done);

  // With the loop locked: the server's text for the last error.
  std::string error_text() const;

  // Wakes whoever waits in wait()/wait_for(); for callbacks on the loop thread.
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }

 private:
  Connection() = default;
  bool context_alive() const;

  std::string server_;
  std::string client_name_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Holds the loop's lock for a scope.
class PulseLock {
 public:
  explicit PulseLock(const Connection& connection) : loop_(connection.loop()) {
    pa_threaded_mainloop_lock(loop_);
  }
  ~PulseLock() { pa_threaded_mainloop_unlock(loop_); }
  PulseLock(const PulseLock&) = delete;
  PulseLock& operator=(const PulseLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

}  // namespace murmelo::platform::pulse
