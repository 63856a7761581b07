// The system's loopback listener for the sign-in's return from the browser, against a plain
// blocking client socket.

#if defined(_WIN32)
#include <winsock2.h>
// After winsock2.h, which must come before windows.h.
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/tcp_listener.h"

namespace murmelo::platform {
namespace {

#if defined(_WIN32)
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void close_socket(Socket handle) {
  closesocket(handle);
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void close_socket(Socket handle) {
  ::close(handle);
}
#endif

// A client socket connected to 127.0.0.1:port (on Windows the listener has started Winsock).
Socket connect_to(std::uint16_t port) {
  const Socket client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close_socket(client);
    return kNoSocket;
  }
  return client;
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

TEST(TcpListener, AcceptsAndReadsWithoutBlocking) {
  auto factory = make_tcp_listener_factory();
  ASSERT_TRUE(factory);
  auto listener = factory->listen_loopback(128);
  ASSERT_TRUE(listener.ok()) << listener.error();
  TcpListener& l = **listener;
  EXPECT_NE(l.port(), 0);
  EXPECT_FALSE(l.try_accept());  // nothing waiting: returns at once
  EXPECT_FALSE(l.failed());

  const Socket client = connect_to(l.port());
  ASSERT_NE(client, kNoSocket);
  auto connection = accept_within(l, std::chrono::milliseconds(2000));
  ASSERT_TRUE(connection);

  // A silent peer: nothing, at once.
  const auto nothing = connection->try_read(4096);
  ASSERT_TRUE(nothing.ok()) << nothing.error();
  EXPECT_FALSE(nothing->has_value());

  // One read takes at most the asked number of bytes.
  ASSERT_EQ(send(client, "hello world", 11, 0), 11);
  auto first = read_within(*connection, 5, std::chrono::milliseconds(2000));
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), "hello");
  ASSERT_TRUE(connection->write_all("answer").ok());
  char buffer[16] = {};
  EXPECT_EQ(recv(client, buffer, sizeof buffer, 0), 6);
  EXPECT_EQ(std::string(buffer, 6), "answer");

  // A large answer goes out whole though the peer reads it only later.
  const std::string large(4 << 20, 'y');
  std::size_t received = 0;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char chunk[65536];
    while (received < large.size()) {
      const auto n = recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      received += static_cast<std::size_t>(n);
    }
  });
  EXPECT_TRUE(connection->write_all(large).ok());
  reader.join();
  EXPECT_EQ(received, large.size());

  // The peer closed: the rest, then an empty read.
  close_socket(client);
  auto rest = read_within(*connection, 4096, std::chrono::milliseconds(2000));
  ASSERT_TRUE(rest.ok()) << rest.error();
  EXPECT_EQ(rest.value(), " world");
  auto closed = read_within(*connection, 4096, std::chrono::milliseconds(2000));
  ASSERT_TRUE(closed.ok()) << closed.error();
  EXPECT_EQ(closed.value(), "");

  // Writing to a peer that went away fails (on Linux without killing the process by SIGPIPE).
  Status written;
  for (int i = 0; i < 20 && written.ok(); ++i) {
    written = connection->write_all(std::string(65536, 'x'));
  }
  EXPECT_FALSE(written.ok());

  // No other socket can take the port while the listener has it.
  const Socket rival = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const int reuse = 1;
  setsockopt(rival, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(l.port());
  EXPECT_NE(bind(rival, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close_socket(rival);

  // Once the listener is gone, the port refuses connections.
  const std::uint16_t port = l.port();
  listener.value().reset();
  EXPECT_EQ(connect_to(port), kNoSocket);
}

}  // namespace
}  // namespace murmelo::platform
