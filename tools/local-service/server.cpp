// The one file of the local service that sees Asio or Beast. One I/O thread runs every connection
// as a coroutine; WebSocket route handlers run on threads of their own and reach their connection
// only by posting to the I/O thread.

// clang-format off
// Boost 1.74's Asio uses std::exchange in its coroutine support without including <utility>.
#include <utility>
// clang-format on

#include "server.h"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "backend.h"
#include "base/channel.h"

namespace murmelo::local_service {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;

// Polish requests carry a dictionary of 300 words; meeting transcripts can be long. Nothing the
// program sends comes near this.
constexpr std::size_t kBodyLimit = 32 * 1024 * 1024;
// How long a kept-alive connection may sit without a request, and a TLS handshake may take.
constexpr auto kIdleLimit = std::chrono::seconds(300);
constexpr auto kHandshakeLimit = std::chrono::seconds(30);

auto with_error(error_code& ec) {
  return net::redirect_error(net::use_awaitable, ec);
}

HttpRequest to_request(const http::request<http::string_body>& message) {
  HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  const std::size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);
  request.endpoint = endpoint_of(request.path);
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  request.body = message.body();
  return request;
}

http::response<http::string_body> to_message(const HttpResponse& response, unsigned version,
                                             bool keep_alive) {
  http::response<http::string_body> message;
  message.version(version);
  message.result(response.status >= 100 && response.status <= 999
                     ? static_cast<unsigned>(response.status)
                     : 500u);
  message.set(http::field::server, "murmelo-local-service");
  if (!response.content_type.empty()) message.set(http::field::content_type, response.content_type);
  for (const auto& [name, value] : response.headers) message.insert(name, value);
  message.keep_alive(keep_alive);
  message.body() = response.body;
  message.prepare_payload();
  return message;
}

// What the server itself needs of a WebSocket peer besides the handler's interface.
class PeerControl : public WebSocketPeer {
 public:
  // The service is stopping: wake the handler and refuse further messages.
  virtual void stop() = 0;
};

template <class Stream>
class Peer final : public PeerControl, public std::enable_shared_from_this<Peer<Stream>> {
 public:
  using Socket = websocket::stream<Stream>;

  Peer(std::shared_ptr<Socket> socket, net::any_io_executor executor)
      : socket_(std::move(socket)), executor_(std::move(executor)) {}

  std::optional<WebSocketMessage> receive() override { return inbox_.receive(stop_.get_token()); }

  Wait receive_for(Millis timeout, WebSocketMessage& message) override {
    auto received = inbox_.receive_for(timeout, system_clock(), stop_.get_token());
    if (received.value) {
      message = std::move(*received.value);
      return Wait::kMessage;
    }
    const bool timed_out = received.outcome == Channel<WebSocketMessage>::Outcome::kTimeout;
    return timed_out && !stop_.stop_requested() ? Wait::kTimeout : Wait::kClosed;
  }

  bool send_text(std::string text) override {
    return enqueue(Outgoing{Outgoing::kText, std::move(text)});
  }
  bool send_binary(std::string bytes) override {
    return enqueue(Outgoing{Outgoing::kBinary, std::move(bytes)});
  }
  void close(std::uint16_t code) override { enqueue(Outgoing{Outgoing::kClose, {}, code}); }
  std::stop_token stop_token() const override { return stop_.get_token(); }

  void stop() override {
    // Refuse messages before waking the handler, so its last words are not queued behind the stop.
    ended();
    stop_.request_stop();
  }

  // From the I/O thread: a message arrived, or the connection is over.
  void received(WebSocketMessage message) { inbox_.send(std::move(message)); }
  void ended() {
    gone_ = true;
    inbox_.close();
  }

 private:
  struct Outgoing {
    enum Kind { kText, kBinary, kClose } kind;
    std::string data;
    std::uint16_t close_code = kNormalClose;
  };

  bool enqueue(Outgoing item) {
    if (gone_) return false;
    net::post(executor_, [self = this->shared_from_this(), item = std::move(item)]() mutable {
      self->outbox_.push_back(std::move(item));
      if (self->writing_) return;
      self->writing_ = true;
      net::co_spawn(self->executor_, write_queued(self), net::detached);
    });
    return true;
  }

  // Runs on the I/O thread; one at a time, so frames never interleave.
  static net::awaitable<void> write_queued(std::shared_ptr<Peer> self) {
    while (!self->outbox_.empty()) {
      Outgoing item = std::move(self->outbox_.front());
      self->outbox_.pop_front();
      error_code ec;
      if (item.kind == Outgoing::kClose) {
        co_await self->socket_->async_close(static_cast<websocket::close_code>(item.close_code),
                                            with_error(ec));
        self->gone_ = true;
      } else {
        self->socket_->binary(item.kind == Outgoing::kBinary);
        co_await self->socket_->async_write(net::buffer(item.data), with_error(ec));
        if (ec) self->gone_ = true;
      }
      if (self->gone_) self->outbox_.clear();
    }
    self->writing_ = false;
  }

  std::shared_ptr<Socket> socket_;
  net::any_io_executor executor_;
  Channel<WebSocketMessage> inbox_;
  std::stop_source stop_;
  std::atomic<bool> gone_{false};
  // Touched on the I/O thread only.
  std::deque<Outgoing> outbox_;
  bool writing_ = false;
};

class AsioServer final : public Server {
 public:
  AsioServer(Backend& backend, bool log_requests) : backend_(backend), log_(log_requests) {}

  ~AsioServer() override {
    std::vector<Handler> handlers;
    {
      std::lock_guard lock(handlers_mutex_);
      stopping_ = true;
      handlers.swap(handlers_);
    }
    for (Handler& handler : handlers) handler.peer->stop();
    for (Handler& handler : handlers) handler.thread.join();
    // Stopping the context drops every connection, pending delay and handshake at once; the
    // coroutines waiting on them are destroyed with the context.
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::uint16_t port() const override { return port_; }
  std::string url_host() const override { return url_host_; }

  Status listen(const Options& options) {
    error_code ec;
    const std::string host = options.host == "localhost" ? "127.0.0.1" : options.host;
    const net::ip::address address = net::ip::make_address(host, ec);
    if (ec) return fail("Not an IP address: " + options.host);
    if (!address.is_loopback()) {
      return fail(
          "The local service listens only on a loopback address such as 127.0.0.1 or ::1, not " +
          options.host + ".");
    }
    if (options.tls) {
      MURMELO_TRY(set_up_tls(*options.tls));
    }
    const tcp::endpoint endpoint(address, options.port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(128, ec);
    if (!ec) port_ = acceptor_.local_endpoint(ec).port();
    if (ec) {
      return fail("Cannot listen on " + host + " port " + std::to_string(options.port) + ": " +
                  ec.message());
    }
    url_host_ = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return {};
  }

  void run() {
    net::co_spawn(io_, accept_loop(), net::detached);
    thread_ = std::thread([this] {
      for (;;) {
        try {
          io_.run();
          return;
        } catch (const std::exception&) {
          // A fault in one connection must not end the service; the others go on.
        }
      }
    });
  }

 private:
  struct Handler {
    std::shared_ptr<PeerControl> peer;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  Status set_up_tls(const TlsConfig& config) {
    error_code ec;
    tls_.emplace(ssl::context::tls_server);
    tls_->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                      ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    tls_->use_certificate_chain(net::buffer(config.certificate_pem), ec);
    if (ec) return fail("The TLS certificate cannot be used: " + ec.message());
    tls_->use_private_key(net::buffer(config.private_key_pem), ssl::context::pem, ec);
    if (ec) return fail("The TLS private key cannot be used: " + ec.message());
    if (SSL_CTX_check_private_key(tls_->native_handle()) != 1) {
      return fail("The TLS private key does not belong to the certificate.");
    }
    return {};
  }

  net::awaitable<void> accept_loop() {
    for (;;) {
      error_code ec;
      tcp::socket socket = co_await acceptor_.async_accept(with_error(ec));
      if (ec == net::error::operation_aborted || !acceptor_.is_open()) co_return;
      if (ec) {
        // Out of descriptors and the like: let connections finish before trying again.
        net::steady_timer pause(io_, std::chrono::milliseconds(50));
        co_await pause.async_wait(with_error(ec));
        continue;
      }
      net::co_spawn(io_, serve_connection(std::move(socket)), net::detached);
    }
  }

  net::awaitable<void> serve_connection(tcp::socket socket) {
    try {
      beast::tcp_stream stream(std::move(socket));
      if (!tls_) {
        co_await serve_http(std::move(stream));
        co_return;
      }
      beast::ssl_stream<beast::tcp_stream> secure(std::move(stream), *tls_);
      beast::get_lowest_layer(secure).expires_after(kHandshakeLimit);
      error_code ec;
      co_await secure.async_handshake(ssl::stream_base::server, with_error(ec));
      if (ec) co_return;
      co_await serve_http(std::move(secure));
    } catch (const std::exception&) {
      // The connection is dropped; the service goes on.
    }
  }

  template <class Stream>
  net::awaitable<void> serve_http(Stream stream) {
    beast::flat_buffer buffer;
    error_code ec;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(kBodyLimit);
      beast::get_lowest_layer(stream).expires_after(kIdleLimit);
      co_await http::async_read_header(stream, buffer, parser, with_error(ec));
      if (ec) break;
      // curl holds back a larger body until it hears "100 Continue", or for a whole second.
      if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        http::response<http::empty_body> proceed{http::status::continue_, parser.get().version()};
        co_await http::async_write(stream, proceed, with_error(ec));
        if (ec) break;
      }
      if (!parser.is_done()) {
        co_await http::async_read(stream, buffer, parser, with_error(ec));
        if (ec) break;
      }
      beast::get_lowest_layer(stream).expires_never();

      http::request<http::string_body> message = parser.release();
      HttpRequest request = to_request(message);
      backend_.record(request);

      const std::optional<Answer> scripted = backend_.take_answer(request.endpoint, request.method);
      if (scripted && scripted->delay.count() > 0) {
        net::steady_timer timer(co_await net::this_coro::executor, scripted->delay);
        co_await timer.async_wait(with_error(ec));
      }
      if (scripted && scripted->drop_connection) {
        log(request, "dropped");
        break;
      }

      HttpResponse response;
      if (scripted && scripted->status != 0) {
        response = HttpResponse{scripted->status, scripted->content_type, scripted->body, {}};
      } else if (websocket::is_upgrade(message)) {
        const std::optional<WebSocketRoute> route = backend_.websocket_route(request.endpoint);
        std::optional<HttpResponse> refusal;
        if (!route) {
          refusal =
              HttpResponse::json_answer(404, json{{"code", "not_found"}, {"error", "Not found."}});
        } else if (route->check) {
          refusal = route->check(request);
        }
        if (!refusal) {
          log(request, "101");
          co_await serve_websocket(std::move(stream), std::move(message), std::move(request),
                                   *route);
          co_return;
        }
        response = std::move(*refusal);
      } else {
        response = backend_.handle(request);
      }
      log(request, std::to_string(response.status));

      const bool keep_alive = message.keep_alive();
      http::response<http::string_body> out = to_message(response, message.version(), keep_alive);
      if (scripted && scripted->body_bytes_sent) {
        // The whole answer's headers, then only part of its body; then the connection ends.
        std::ostringstream head;
        head << out.base();
        const std::string partial =
            head.str() +
            response.body.substr(0, std::min(*scripted->body_bytes_sent, response.body.size()));
        co_await net::async_write(stream, net::buffer(partial), with_error(ec));
        if (!ec && scripted->hold.count() > 0) {
          net::steady_timer timer(co_await net::this_coro::executor, scripted->hold);
          co_await timer.async_wait(with_error(ec));
        }
        break;
      }
      if (request.method == "HEAD") {
        // The headers of the full answer, Content-Length included, without its body.
        http::response<http::empty_body> head{std::move(out.base())};
        co_await http::async_write(stream, head, with_error(ec));
      } else {
        co_await http::async_write(stream, out, with_error(ec));
      }
      if (ec || !keep_alive) break;
    }
    error_code ignored;
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  template <class Stream>
  net::awaitable<void> serve_websocket(Stream stream, http::request<http::string_body> message,
                                       HttpRequest request, WebSocketRoute route) {
    auto socket = std::make_shared<websocket::stream<Stream>>(std::move(stream));
    // The WebSocket stream keeps its own time limits from here on.
    beast::get_lowest_layer(*socket).expires_never();
    socket->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    socket->read_message_max(kBodyLimit);
    error_code ec;
    co_await socket->async_accept(message, with_error(ec));
    if (ec) co_return;

    auto peer = std::make_shared<Peer<Stream>>(socket, co_await net::this_coro::executor);
    auto serve = [peer, request = std::move(request), run = std::move(route.run)] {
      if (run) run(request, *peer);
    };
    if (!start_handler(peer, std::move(serve))) co_return;

    beast::flat_buffer buffer;
    for (;;) {
      co_await socket->async_read(buffer, with_error(ec));
      if (ec) break;
      peer->received(
          WebSocketMessage{!socket->got_text(), beast::buffers_to_string(buffer.data())});
      buffer.consume(buffer.size());
    }
    peer->ended();
  }

  // Runs a route's handler on a thread of its own, closing the connection when it returns. False
  // when the service is stopping.
  bool start_handler(std::shared_ptr<PeerControl> peer, std::function<void()> serve) {
    std::lock_guard lock(handlers_mutex_);
    if (stopping_) return false;
    std::erase_if(handlers_, [](Handler& handler) {
      if (!handler.done->load()) return false;
      handler.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([peer, serve = std::move(serve), done] {
      try {
        serve();
      } catch (const std::exception&) {
        // A failing handler ends its own connection only.
      }
      peer->close();
      *done = true;
    });
    handlers_.push_back(Handler{std::move(peer), std::move(thread), std::move(done)});
    return true;
  }

  void log(const HttpRequest& request, const std::string& outcome) {
    if (log_) std::cerr << request.method << ' ' << request.path << ' ' << outcome << std::endl;
  }

  Backend& backend_;
  const bool log_;
  std::uint16_t port_ = 0;
  std::string url_host_;

  std::mutex handlers_mutex_;
  bool stopping_ = false;
  std::vector<Handler> handlers_;

  // Connections refer to the TLS context, and are destroyed with the I/O context: keep this order.
  std::optional<ssl::context> tls_;
  net::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<Server>> Server::start(const Options& options, Backend& backend) {
  auto server = std::make_unique<AsioServer>(backend, options.log_requests);
  MURMELO_TRY(server->listen(options));
  server->run();
  return std::unique_ptr<Server>(std::move(server));
}

}  // namespace murmelo::local_service
