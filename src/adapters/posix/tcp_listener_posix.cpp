#include "adapters/posix/tcp_listener_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace murmelo::platform {
namespace {

std::string system_error(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

class PosixConnection final : public TcpConnection {
 public:
  explicit PosixConnection(int fd) : fd_(fd) {}
  ~PosixConnection() override { ::close(fd_); }

  // Returns an empty optional when nothing is waiting, and an empty string when recv returned 0,
  // which a stream socket does once the peer has closed, or when max_bytes is 0.
  Result<std::optional<std::string>> try_read(std::size_t max_bytes) override {
    std::string buffer(max_bytes, '\0');
    ssize_t n;
    do {
      n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::optional<std::string>();
    if (n < 0) return fail(system_error("recv"));
    buffer.resize(static_cast<std::size_t>(n));
    return std::optional<std::string>(std::move(buffer));
  }

  Status write_all(const std::string& bytes) override {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE; on
      // this blocking socket each send waits for buffer room, and a partial send continues from
      // `sent`.
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(system_error("send"));
      }
      sent += static_cast<std::size_t>(n);
    }
    return {};
  }

 private:
  int fd_;
};

class PosixListener final : public TcpListener {
 public:
  PosixListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  ~PosixListener() override { ::close(fd_); }

  std::uint16_t port() const override { return port_; }
  bool failed() const override { return failed_; }

  std::optional<std::unique_ptr<TcpConnection>> try_accept() override {
    if (failed_) return std::nullopt;
    // The accepted socket blocks (accept4 does not pass O_NONBLOCK on); reads never wait.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return std::unique_ptr<TcpConnection>(std::make_unique<PosixConnection>(fd));
    switch (errno) {
      case EAGAIN:
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
      case EPERM:
      // Network errors already pending on the new connection (see accept(2)).
      case ENETDOWN:
      case ENOPROTOOPT:
      case EHOSTDOWN:
      case ENONET:
      case EHOSTUNREACH:
      case EOPNOTSUPP:
      case ENETUNREACH:
        return std::nullopt;  // nothing waiting, or a connection that went away before we took it
      default:
        // Any other error, such as running out of descriptors, stops the listener for good:
        // failed() reports it and later calls return at once.
        failed_ = true;
        return std::nullopt;
    }
  }

 private:
  int fd_;
  std::uint16_t port_;
  bool failed_ = false;
};

}  // namespace

Result<std::unique_ptr<TcpListener>> PosixTcpListenerFactory::listen_loopback(int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(system_error("Could not open a socket"));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads which one, converted from
  // network order for port().
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0) {
    const std::string error = system_error("Could not listen on 127.0.0.1");
    ::close(fd);
    return fail(error);
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const std::string error = system_error("getsockname");
    ::close(fd);
    return fail(error);
  }
  return std::unique_ptr<TcpListener>(std::make_unique<PosixListener>(fd, ntohs(address.sin_port)));
}

std::unique_ptr<TcpListenerFactory> make_tcp_listener_factory() {
  return std::make_unique<PosixTcpListenerFactory>();
}

}  // namespace murmelo::platform
