#include "adapters/posix/tcp_listener_posix.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace murmelo::platform {
namespace {

// A plain blocking client socket connected to 127.0.0.1:port.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::unique_ptr<TcpConnection> accept_within(TcpListener& listener,
                                             std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (auto connection = listener.try_accept()) return std::move(*connection);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return nullptr;
}

// The first read that finds something (bytes, or the peer's close), trying for at most `limit`.
Result<std::string> read_within(TcpConnection& connection, std::size_t max_bytes,
                                std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    Result<std::optional<std::string>> read = connection.try_read(max_bytes);
    if (!read.ok()) return read.failure();
    if (read->has_value()) return **read;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return fail("nothing arrived");
}

TEST(PosixTcpListener, AcceptsAndReadsWithoutBlocking) {
  PosixTcpListenerFactory factory;
  auto listener = factory.listen_loopback(128);
  ASSERT_TRUE(listener.ok()) << listener.error();
  TcpListener& l = **listener;
  EXPECT_NE(l.port(), 0);
  EXPECT_FALSE(l.try_accept());  // nothing waiting: returns at once
  EXPECT_FALSE(l.failed());

  const int client = connect_to(l.port());
  ASSERT_GE(client, 0);
  auto connection = accept_within(l, std::chrono::milliseconds(2000));
  ASSERT_TRUE(connection);

  // A silent peer: nothing, at once.
  const auto nothing = connection->try_read(4096);
  ASSERT_TRUE(nothing.ok());
  EXPECT_FALSE(nothing->has_value());

  // One read takes at most the asked number of bytes.
  ASSERT_EQ(::send(client, "hello world", 11, 0), 11);
  auto first = read_within(*connection, 5, std::chrono::milliseconds(2000));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), "hello");
  ASSERT_TRUE(connection->write_all("answer").ok());
  char buffer[16] = {};
  EXPECT_EQ(::recv(client, buffer, sizeof buffer, 0), 6);
  EXPECT_EQ(std::string(buffer, 6), "answer");

  // The peer closed: an empty read.
  ::close(client);
  auto rest = read_within(*connection, 4096, std::chrono::milliseconds(2000));
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(rest.value(), " world");
  auto closed = read_within(*connection, 4096, std::chrono::milliseconds(2000));
  ASSERT_TRUE(closed.ok());
  EXPECT_EQ(closed.value(), "");

  // Writing to a peer that went away fails instead of killing the process with SIGPIPE.
  Status written;
  for (int i = 0; i < 20 && written.ok(); ++i)
    written = connection->write_all(std::string(65536, 'x'));
  EXPECT_FALSE(written.ok());

  // Once the listener is gone, the port refuses connections.
  const std::uint16_t port = l.port();
  listener.value().reset();
  EXPECT_LT(connect_to(port), 0);
}

}  // namespace
}  // namespace murmelo::platform
