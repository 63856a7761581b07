#pragma once

// The network side of the local service: HTTP and WebSocket on one port, with or without TLS, on
// one I/O thread. It turns bytes into HttpRequest values, asks the Backend, and writes the answer.

#include <cstdint>
#include <memory>

#include "base/result.h"
#include "local_service.h"

namespace murmelo::local_service {

class Backend;

class Server {
 public:
  // Binds and starts serving. `backend` must outlive the server.
  static Result<std::unique_ptr<Server>> start(const Options& options, Backend& backend);
  // Stops serving and joins every thread the server started.
  virtual ~Server() = default;
  virtual std::uint16_t port() const = 0;
  // The host as it belongs in an address: "127.0.0.1", "[::1]".
  virtual std::string url_host() const = 0;
};

}  // namespace murmelo::local_service
