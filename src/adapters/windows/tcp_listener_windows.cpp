#include <winsock2.h>
// After winsock2.h, which must come before windows.h.
#include <windows.h>

#include <algorithm>
#include <string>

#include "adapters/windows/system_error_text.h"
#include "platform/tcp_listener.h"

namespace murmelo::platform {
namespace {

// Must run right after the failing call, since any later Winsock call may replace
// WSAGetLastError's value.
std::string socket_error(const char* what) {
  return std::string(what) + ": " +
         system_error_text(static_cast<unsigned long>(WSAGetLastError()));
}

// Winsock is started once for the process and left running until it ends: other parts of the
// program (the HTTP client) use it too, and a cleanup would pull it from under them.
Status start_winsock() {
  // A function-local static is initialised once, even across threads. A failed start is kept and
  // reported on every later call, never retried.
  static int started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) {
    return fail("Could not start Winsock: " +
                system_error_text(static_cast<unsigned long>(started)));
  }
  return {};
}

bool set_non_blocking(SOCKET socket) {
  u_long on = 1;
  return ioctlsocket(socket, FIONBIO, &on) == 0;
}

class WindowsConnection final : public TcpConnection {
 public:
  explicit WindowsConnection(SOCKET socket) : socket_(socket) {}
  ~WindowsConnection() override { closesocket(socket_); }

  Result<std::optional<std::string>> try_read(std::size_t max_bytes) override {
    std::string buffer(max_bytes, '\0');
    // recv takes an int length, so one read asks for at most 2^30 bytes whatever max_bytes is.
    const int size = static_cast<int>(std::min<std::size_t>(max_bytes, 1 << 30));
    const int n = recv(socket_, buffer.data(), size, 0);
    if (n == SOCKET_ERROR) {
      // WSAEWOULDBLOCK means no data waits yet, which gives an empty optional rather than a
      // failure.
      if (WSAGetLastError() == WSAEWOULDBLOCK) return std::optional<std::string>();
      return fail(socket_error("Could not read from the connection"));
    }
    // n is 0 when the peer has closed its side, which gives an empty string rather than an empty
    // optional.
    buffer.resize(static_cast<std::size_t>(n));
    return std::optional<std::string>(std::move(buffer));
  }

  // Waits while the peer's window is full, as a blocking send would.
  Status write_all(const std::string& bytes) override {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // Each send is capped at 2^30 bytes for the same reason. A partial send only moves sent on:
      // for instance, 3000 bytes may go as 2048 and then 952.
      const int size = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 30));
      const int n = send(socket_, bytes.data() + sent, size, 0);
      if (n != SOCKET_ERROR) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (WSAGetLastError() != WSAEWOULDBLOCK) {
        return fail(socket_error("Could not write to the connection"));
      }
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(socket_, &writable);
      // Winsock ignores select's first argument. A null timeout waits until the socket can take
      // more bytes, and then the loop tries send again.
      if (select(0, nullptr, &writable, nullptr, nullptr) == SOCKET_ERROR) {
        return fail(socket_error("Could not write to the connection"));
      }
    }
    return {};
  }

 private:
  SOCKET socket_;
};

class WindowsListener final : public TcpListener {
 public:
  WindowsListener(SOCKET socket, std::uint16_t port) : socket_(socket), port_(port) {}
  ~WindowsListener() override { closesocket(socket_); }

  std::uint16_t port() const override { return port_; }
  bool failed() const override { return failed_; }

  std::optional<std::unique_ptr<TcpConnection>> try_accept() override {
    // failed_ is set once and stays set, so after an unexpected error no further accept is tried.
    if (failed_) return std::nullopt;
    // The accepted socket takes the listener's non-blocking mode: reads never wait.
    const SOCKET accepted = accept(socket_, nullptr, nullptr);
    if (accepted != INVALID_SOCKET) {
      // Clears the inherit flag so that a process started later with inheritance on does not
      // receive this connection.
      SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
      if (set_non_blocking(accepted)) {
        return std::unique_ptr<TcpConnection>(std::make_unique<WindowsConnection>(accepted));
      }
      closesocket(accepted);
      return std::nullopt;
    }
    switch (WSAGetLastError()) {
      case WSAEWOULDBLOCK:
      case WSAEINTR:
      case WSAEINPROGRESS:
      case WSAECONNRESET:  // a connection that went away before we took it
        return std::nullopt;
      default:
        failed_ = true;
        return std::nullopt;
    }
  }

 private:
  SOCKET socket_;
  std::uint16_t port_;
  bool failed_ = false;
};

class WindowsTcpListenerFactory final : public TcpListenerFactory {
 public:
  Result<std::unique_ptr<TcpListener>> listen_loopback(int backlog) override {
    if (Status started = start_winsock(); !started.ok()) return started.failure();
    const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return fail(socket_error("Could not open a socket"));
    // No other socket may bind the same port beside ours and take its connections.
    BOOL exclusive = TRUE;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Bound to loopback only. Port 0 lets the system choose a free port, which getsockname reads
    // back below.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    // The chain stops at the first step that fails, so the error reported is that step's.
    // SO_EXCLUSIVEADDRUSE is set before bind, where it takes effect.
    if (setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0 ||
        bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket, backlog) != 0 || !set_non_blocking(socket) ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // The text is built before closesocket, which could change the last Winsock error.
      const std::string error = socket_error("Could not listen on 127.0.0.1");
      closesocket(socket);
      return fail(error);
    }
    // sin_port is in network byte order, so ntohs gives the number that port() reports.
    return std::unique_ptr<TcpListener>(
        std::make_unique<WindowsListener>(socket, ntohs(address.sin_port)));
  }
};

}  // namespace

std::unique_ptr<TcpListenerFactory> make_tcp_listener_factory() {
  return std::make_unique<WindowsTcpListenerFactory>();
}

}  // namespace murmelo::platform
