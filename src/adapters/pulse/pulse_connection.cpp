/*
 * Keeps one PulseAudio context on a threaded main loop and hands it to callers that hold the
 * loop's lock. create starts the loop only, and context() connects on first use and again whenever
 * the old context is no longer ready. wait and wait_for sleep in pa_threaded_mainloop_wait, which
 * drops the lock until a callback calls signal(). They give up as soon as the context stops being
 * ready, so a vanished server cannot hang them.
 */
#include "adapters/pulse/pulse_connection.h"

namespace murmelo::platform::pulse {

std::shared_ptr<Connection> Connection::create(std::string server, std::string client_name) {
  std::shared_ptr<Connection> connection(new Connection());
  connection->server_ = std::move(server);
  connection->client_name_ = std::move(client_name);
  connection->loop_ = pa_threaded_mainloop_new();
  // A loop that cannot be started is freed and loop_ is left null; the connection is still
  // returned, and context() then fails with the start-up error.
  if (connection->loop_ != nullptr && pa_threaded_mainloop_start(connection->loop_) < 0) {
    pa_threaded_mainloop_free(connection->loop_);
    connection->loop_ = nullptr;
  }
  return connection;
}

Connection::~Connection() {
  if (loop_ == nullptr) return;
  {
    PulseLock lock(*this);
    if (context_ != nullptr) {
      // The state callback is cleared first so that disconnecting does not signal through it
      // during teardown.
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }
  // Stopping happens after the lock is released, since the loop's thread must be able to take the
  // lock to finish its iteration.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

bool Connection::context_alive() const {
  return context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

Result<pa_context*> Connection::context() {
  if (loop_ == nullptr) return fail("The sound system could not be started.");
  if (context_alive()) return context_;
  if (context_ != nullptr) {
    // The server went away (or never answered): start over with a fresh context.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop_), client_name_.c_str());
  if (context == nullptr) return fail("The sound system could not be started.");
  pa_context_set_state_callback(
      context, [](pa_context*, void* self) { static_cast<Connection*>(self)->signal(); }, this);
  // Never start a sound server as a side effect: the session's own one is used or none.
  const char* server = server_.empty() ? nullptr : server_.c_str();
  if (pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    while (true) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) {
        context_ = context;
        return context_;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      // Releases the lock until the state callback set above signals; each state change is then
      // checked again.
      pa_threaded_mainloop_wait(loop_);
    }
  }
  // The error is read before the context is released, while it can still be asked.
  const std::string reason = pa_strerror(pa_context_errno(context));
  pa_context_set_state_callback(context, nullptr, nullptr);
  pa_context_disconnect(context);
  pa_context_unref(context);
  return fail("The sound server cannot be reached (" + reason + ").");
}

bool Connection::wait(pa_operation* op) {
  if (op == nullptr) return false;
  // Wakes us when the operation finishes, whatever its own callback does.
  pa_operation_set_state_callback(
      op, [](pa_operation*, void* self) { static_cast<Connection*>(self)->signal(); }, this);
  bool done = true;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
    if (!context_alive()) {
      // A dead context would never finish the operation, so it is cancelled and reported as not
      // done.
      pa_operation_cancel(op);
      done = false;
      break;
    }
    pa_threaded_mainloop_wait(loop_);
  }
  if (pa_operation_get_state(op) == PA_OPERATION_CANCELLED) done = false;
  pa_operation_set_state_callback(op, nullptr, nullptr);
  pa_operation_unref(op);
  return done;
}

bool Connection::wait_for(const std::function<bool()>& done) {
  while (!done()) {
    if (!context_alive()) return false;
    pa_threaded_mainloop_wait(loop_);
  }
  return true;
}

std::string Connection::error_text() const {
  if (context_ == nullptr) return "no connection";
  return pa_strerror(pa_context_errno(context_));
}

}  // namespace murmelo::platform::pulse
