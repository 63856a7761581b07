#pragma once

// Loopback TCP listeners over POSIX sockets, for the browser sign-in callback.

#include "platform/tcp_listener.h"

namespace murmelo::platform {

class PosixTcpListenerFactory final : public TcpListenerFactory {
 public:
  // Binds 127.0.0.1:0 (the system picks the port) and listens in non-blocking mode.
  Result<std::unique_ptr<TcpListener>> listen_loopback(int backlog) override;
};

}  // namespace murmelo::platform
