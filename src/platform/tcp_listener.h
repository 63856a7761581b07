#pragma once

// A plain TCP listener on the loopback interface, for the browser sign-in callback.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace murmelo::platform {

class TcpConnection {
 public:
  virtual ~TcpConnection() = default;
  // Never blocks: the bytes that have arrived (at most `max_bytes`), an empty string when the peer
  // closed, or nothing while no byte has arrived yet.
  virtual Result<std::optional<std::string>> try_read(std::size_t max_bytes) = 0;
  virtual Status write_all(const std::string& bytes) = 0;
};

class TcpListener {
 public:
  virtual ~TcpListener() = default;
  virtual std::uint16_t port() const = 0;
  // Never blocks: a waiting connection, or nothing.
  virtual std::optional<std::unique_ptr<TcpConnection>> try_accept() = 0;
  // True once accepting failed for a reason other than "nothing waiting"; the listener is then of
  // no further use.
  virtual bool failed() const { return false; }
};

class TcpListenerFactory {
 public:
  virtual ~TcpListenerFactory() = default;
  // Listens on 127.0.0.1 at a port the system picks.
  virtual Result<std::unique_ptr<TcpListener>> listen_loopback(int backlog) = 0;
};

// Loopback listeners of the system we run on.
std::unique_ptr<TcpListenerFactory> make_tcp_listener_factory();

}  // namespace murmelo::platform
