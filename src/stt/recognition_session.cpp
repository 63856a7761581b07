// The recognition session over Boost.Beast: the one file of this module that sees Asio or Beast.
//
// Threads: the caller's thread runs the io_context, so every socket operation, the outbox and the
// transcript live on that one thread and need no lock. One read and one write are outstanding at a
// time: the reader coroutine keeps a read pending for the whole session, the writer coroutine sends
// the outbox one message after another. A pump thread waits on the audio channel (a blocking wait
// that must never happen on the I/O thread) and posts each chunk, keep-alive and the end of audio
// to the I/O thread.

// clang-format off
// Boost 1.74's Asio uses std::exchange in its coroutine support without including <utility>.
#include <utility>
// clang-format on

#include <algorithm>
#include <bit>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <chrono>
#include <deque>
#include <optional>
#include <thread>

#include "base/address.h"
#include "base/ascii.h"
#include "base/json.h"
#include "base/moments.h"
#include "stt/recognition.h"
#include "stt/transcript.h"

namespace murmelo::stt {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Reaching the endpoint and agreeing on TLS and the upgrade must not hang a dictation for ever.
constexpr auto kConnectLimit = std::chrono::seconds(30);
// A connection on which nothing at all arrives for this long is dead. Pings go out after half of
// it, so a live service that is merely quiet (waiting for audio) always answers in time.
constexpr auto kIdleLimit = std::chrono::seconds(60);

constexpr const char* kStopped = "Recognition was stopped.";

// Where to connect, taken apart from the endpoint's address.
struct Endpoint {
  bool secure = true;
  std::string host;         // without brackets, for name resolution and certificate checks
  std::string port;         // decimal
  std::string host_header;  // as the Host header wants it: brackets for IPv6, port when not default
  std::string target;       // path and query
  bool ip_literal = false;
};

Result<Endpoint> parse_endpoint(const std::string& url) {
  if (auto problem = address_problem(url, "wss", "ws")) {
    return fail("The recognition address " + url + " is not usable: " + *problem + ".");
  }
  Endpoint endpoint;
  const std::size_t scheme_end = url.find("://");
  const std::string scheme = ascii_lower(url.substr(0, scheme_end));
  endpoint.secure = scheme == "wss";

  const std::string rest = url.substr(scheme_end + 3);
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string authority = rest.substr(0, authority_end);
  std::string target = rest.substr(authority_end);
  target = target.substr(0, target.find('#'));
  if (target.empty() || target.front() != '/') target.insert(0, "/");
  endpoint.target = target;

  std::string host = authority;
  std::string port;
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) port = authority.substr(close + 2);
    endpoint.ip_literal = true;
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  const std::string default_port = endpoint.secure ? "443" : "80";
  endpoint.host = host;
  endpoint.port = port.empty() ? default_port : port;
  endpoint.host_header = endpoint.ip_literal ? "[" + host + "]" : host;
  if (!port.empty() && port != default_port) endpoint.host_header += ":" + port;
  // An address literal only in its canonical form: Windows also reads forms such as
  // "127.000.000.001", whose certificate check would then be by address where the name was meant.
  beast::error_code ec;
  const asio::ip::address address = asio::ip::make_address(host, ec);
  if (!ec && address.to_string() == host) endpoint.ip_literal = true;
  return endpoint;
}

// The wire form of a chunk: 16-bit little-endian samples, in order.
void to_little_endian(Chunk& samples) {
  if constexpr (std::endian::native == std::endian::big) {
    for (auto& s : samples) {
      const auto u = static_cast<std::uint16_t>(s);
      s = static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8) | (u << 8)));
    }
  }
}

struct Outgoing {
  enum class Kind { kAudio, kKeepAlive, kEndOfAudio };
  Kind kind = Kind::kAudio;
  Chunk samples;
};

// True for the ways a connection simply ends: the service closed it, or the stream ended, with or
// without a TLS goodbye. After the end of audio the session then succeeds with the text so far.
bool connection_ended(const beast::error_code& ec) {
  return ec == websocket::error::closed || ec == asio::error::eof ||
         ec == ssl::error::stream_truncated;
}

// A close frame whose status says something went wrong (a message too big, a server error):
// the text so far may be missing its end, so the recording must be kept rather than taken as
// finished. A normal close, or one without a status, ends the session like the end of the stream.
template <class Ws>
std::optional<std::string> error_close(const beast::error_code& ec, const Ws& ws) {
  if (ec != websocket::error::closed) return std::nullopt;
  const websocket::close_reason& reason = ws.reason();
  if (reason.code == websocket::close_code::normal || reason.code == websocket::close_code::none) {
    return std::nullopt;
  }
  std::string message = "The speech service closed the connection (" + std::to_string(reason.code);
  if (!reason.reason.empty()) message += ": " + std::string(reason.reason);
  return message + ").";
}

template <class Ws>
class Connection {
 public:
  template <class... Args>
  Connection(asio::io_context& ioc, RecognitionRequest& request, Endpoint endpoint,
             std::stop_source& pump_stop, Args&&... stream_args)
      : ioc_(ioc),
        request_(request),
        endpoint_(std::move(endpoint)),
        pump_stop_(pump_stop),
        ws_(std::forward<Args>(stream_args)...),
        wake_(ioc),
        transcript_(request.speaker_separation) {}

  // Called on the I/O thread once the configuration is out: from then on chunks may flow.
  std::function<void()> on_configured;

  asio::awaitable<void> run() {
    co_await connect_and_stream();
    // However it ended, nothing may keep the I/O loop alive any more.
    shut_down();
  }

  // From any thread, through post(): queue what the pump took from the audio channel.
  void enqueue(Outgoing message) {
    if (done_ || end_queued_) return;
    if (message.kind == Outgoing::Kind::kEndOfAudio) end_queued_ = true;
    outbox_.push_back(std::move(message));
    wake_.cancel();
  }

  // A stop request from outside: the session ends now, with an error.
  void abort() {
    if (done_) return;
    if (!outcome_) outcome_ = fail(kStopped);
    shut_down();
  }

  Result<std::string> outcome() const {
    if (outcome_) return *outcome_;
    return fail(kStopped);
  }

 private:
  static constexpr bool kSecure = !std::is_same_v<typename Ws::next_layer_type, beast::tcp_stream>;

  asio::awaitable<void> connect_and_stream() {
    beast::error_code ec;
    auto redirect = asio::redirect_error(asio::use_awaitable, ec);

    tcp::resolver resolver(ioc_);
    const auto addresses =
        co_await resolver.async_resolve(endpoint_.host, endpoint_.port, redirect);
    if (done_) co_return;  // stopped while the name was looked up
    if (ec) co_return fail_with(ec);

    auto& socket = beast::get_lowest_layer(ws_);
    socket.expires_after(kConnectLimit);
    co_await socket.async_connect(addresses, redirect);
    if (done_ || ec) co_return fail_with(ec);
    socket.socket().set_option(tcp::no_delay(true), ec);

    if constexpr (kSecure) {
      if (!prepare_tls()) co_return;
      co_await ws_.next_layer().async_handshake(ssl::stream_base::client, redirect);
      if (done_ || ec) co_return fail_with(ec);
    }
    socket.expires_never();

    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = kConnectLimit;
    limits.idle_timeout = kIdleLimit;
    limits.keep_alive_pings = true;
    ws_.set_option(limits);
    ws_.set_option(websocket::stream_base::decorator(
        [auth = "Bearer " + request_.key](websocket::request_type& upgrade) {
          upgrade.set(beast::http::field::authorization, auth);
        }));
    co_await ws_.async_handshake(endpoint_.host_header, endpoint_.target, redirect);
    if (done_ || ec) co_return fail_with(ec);

    const std::string configuration = configuration_message(request_);
    ws_.text(true);
    co_await ws_.async_write(asio::buffer(configuration), redirect);
    if (done_ || ec) co_return fail_with(ec);

    if (on_configured) on_configured();
    asio::co_spawn(ioc_, write_loop(), asio::detached);
    co_await read_loop();
  }

  bool prepare_tls() {
    SSL* handle = ws_.next_layer().native_handle();
    // Name indication is for host names only, never for address literals.
    const bool named =
        endpoint_.ip_literal || SSL_set_tlsext_host_name(handle, endpoint_.host.c_str()) == 1;
    X509_VERIFY_PARAM* param = SSL_get0_param(handle);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const int set = endpoint_.ip_literal
                        ? X509_VERIFY_PARAM_set1_ip_asc(param, endpoint_.host.c_str())
                        : X509_VERIFY_PARAM_set1_host(param, endpoint_.host.c_str(), 0);
    if (!named || set != 1) {
      outcome_ = fail("The recognition host " + endpoint_.host + " cannot be verified.");
      return false;
    }
    return true;
  }

  asio::awaitable<void> read_loop() {
    beast::flat_buffer buffer;
    beast::error_code ec;
    for (;;) {
      buffer.clear();
      co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      if (done_) co_return;  // aborted from outside; the outcome is already set
      if (ec) {
        if (std::optional<std::string> refusal = error_close(ec, ws_)) {
          outcome_ = fail(std::move(*refusal));
        } else if (connection_ended(ec) && !end_sent_) {
          // The service went away while the audio was still coming: the text cannot cover the
          // whole recording, which must be kept rather than taken as finished.
          outcome_ =
              fail("The connection to the speech service ended before the end of the audio.");
        } else if (connection_ended(ec)) {
          outcome_ = transcript_.result();
        } else {
          outcome_ = fail(ec.message());
        }
        co_return;
      }
      if (!ws_.got_text()) continue;  // binary messages mean nothing to us

      const auto data = buffer.cdata();
      const std::string_view message(static_cast<const char*>(data.data()), data.size());
      const TranscriptAssembler::Step step = transcript_.handle(message);
      if (step == TranscriptAssembler::Step::kFailed) {
        outcome_ = fail(transcript_.error());
        co_return;
      }
      if (request_.live && request_.events != nullptr) {
        request_.events->emit("transcript", transcript_.live_text(request_.prefix));
      }
      if (step == TranscriptAssembler::Step::kFinished) {
        report_moment("final transcript received");
        outcome_ = transcript_.result();
        co_return;
      }
    }
  }

  asio::awaitable<void> write_loop() {
    beast::error_code ec;
    auto redirect = asio::redirect_error(asio::use_awaitable, ec);
    static const std::string kKeepAlive = R"({"type":"keepalive"})";
    while (!done_) {
      if (outbox_.empty()) {
        wake_.expires_at(asio::steady_timer::time_point::max());
        co_await wake_.async_wait(redirect);  // enqueue() and shut_down() cancel the wait
        continue;
      }
      Outgoing message = std::move(outbox_.front());
      outbox_.pop_front();
      switch (message.kind) {
        case Outgoing::Kind::kAudio:
          to_little_endian(message.samples);
          ws_.binary(true);
          co_await ws_.async_write(
              asio::buffer(message.samples.data(), message.samples.size() * sizeof(std::int16_t)),
              redirect);
          break;
        case Outgoing::Kind::kKeepAlive:
          ws_.text(true);
          co_await ws_.async_write(asio::buffer(kKeepAlive), redirect);
          break;
        case Outgoing::Kind::kEndOfAudio:
          // Whether it arrived does not matter: the reader decides how the session ends.
          end_sent_ = true;
          ws_.text(true);
          co_await ws_.async_write(asio::const_buffer(), redirect);
          report_moment("end of audio sent");
          outbox_.clear();
          co_return;
      }
      if (ec) {
        // The sending side ends quietly; the receiving side decides the outcome.
        outbox_.clear();
        pump_stop_.request_stop();
        co_return;
      }
    }
  }

  // The session is over: no more sending, and the socket goes so every pending operation returns.
  // Nothing more is expected from the service, so there is no closing handshake to wait for.
  void shut_down() {
    if (done_) return;
    done_ = true;
    outbox_.clear();
    pump_stop_.request_stop();
    wake_.cancel();
    // The stream's own idle timer would otherwise keep the I/O loop alive until it fires.
    websocket::stream_base::timeout off{};
    off.handshake_timeout = websocket::stream_base::none();
    off.idle_timeout = websocket::stream_base::none();
    off.keep_alive_pings = false;
    ws_.set_option(off);
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

  void fail_with(const beast::error_code& ec) {
    if (!outcome_) outcome_ = fail(done_ ? kStopped : ec.message());
  }

  asio::io_context& ioc_;
  RecognitionRequest& request_;
  const Endpoint endpoint_;
  std::stop_source& pump_stop_;
  Ws ws_;
  asio::steady_timer wake_;  // the writer sleeps on it while the outbox is empty
  std::deque<Outgoing> outbox_;
  TranscriptAssembler transcript_;
  std::optional<Result<std::string>> outcome_;
  bool end_queued_ = false;
  bool end_sent_ = false;  // every chunk is out and the end of audio is on its way
  bool done_ = false;
};

// The sending task: waits for audio without ever blocking the I/O thread, and hands each chunk,
// each keep-alive and the end of audio over to it.
template <class Conn>
void pump_audio(asio::io_context& ioc, Conn& connection, RecognitionRequest& request,
                std::stop_token stop) {
  Clock& clock = request.clock != nullptr ? *request.clock : system_clock();
  for (;;) {
    auto next = request.audio->receive_for(request.keep_alive, clock, stop);
    if (stop.stop_requested()) return;
    Outgoing message;
    switch (next.outcome) {
      case Channel<Chunk>::Outcome::kValue:
        message.samples = std::move(*next.value);
        break;
      case Channel<Chunk>::Outcome::kTimeout:
        message.kind = Outgoing::Kind::kKeepAlive;
        break;
      case Channel<Chunk>::Outcome::kClosed:
        message.kind = Outgoing::Kind::kEndOfAudio;
        break;
    }
    const bool last = message.kind == Outgoing::Kind::kEndOfAudio;
    asio::post(ioc, [&connection, message = std::move(message)]() mutable {
      connection.enqueue(std::move(message));
    });
    if (last) return;
  }
}

template <class Ws, class... StreamArgs>
Result<std::string> run_on(RecognitionRequest& request, Endpoint endpoint, std::stop_token stop,
                           asio::io_context& ioc, StreamArgs&&... stream_args) {
  std::stop_source pump_stop;
  Connection<Ws> connection(ioc, request, std::move(endpoint), pump_stop,
                            std::forward<StreamArgs>(stream_args)...);
  std::jthread pump;
  connection.on_configured = [&] {
    pump = std::jthread(
        [&, token = pump_stop.get_token()] { pump_audio(ioc, connection, request, token); });
  };

  {
    std::stop_callback on_stop(stop, [&] { asio::post(ioc, [&] { connection.abort(); }); });
    asio::co_spawn(ioc, connection.run(), asio::detached);
    ioc.run();
  }
  pump_stop.request_stop();
  if (pump.joinable()) pump.join();
  return connection.outcome();
}

}  // namespace

std::string configuration_message(const RecognitionRequest& request) {
  nlohmann::ordered_json config = {
      {"model", request.model},
      {"audio_format", "pcm_s16le"},
      {"sample_rate", 16000},
      {"num_channels", 1},
      {"language_hints", request.language_hints},
      {"enable_speaker_diarization", request.speaker_separation},
      {"enable_endpoint_detection", false},
  };
  if (!request.terms.empty()) config["context"] = {{"terms", request.terms}};
  return dump_json(config);
}

Result<std::string> run_recognition(RecognitionRequest request, std::stop_token stop) {
  if (!request.audio) request.audio = make_channel<Chunk>();
  auto finish = [&](Result<std::string> outcome) {
    // Whoever still sends audio learns that nobody listens any more.
    request.audio->close();
    return outcome;
  };

  auto endpoint = parse_endpoint(request.url);
  if (!endpoint.ok()) return finish(fail(endpoint.error()));
  if (stop.stop_requested()) return finish(fail(kStopped));

  asio::io_context ioc(1);
  if (!endpoint->secure) {
    return finish(run_on<websocket::stream<beast::tcp_stream>>(request, std::move(*endpoint), stop,
                                                               ioc, ioc));
  }

  ssl::context tls(ssl::context::tls_client);
  beast::error_code ec;
  tls.set_verify_mode(ssl::verify_peer, ec);
  tls.set_default_verify_paths(ec);
  if (!request.ca_file.empty()) {
    tls.load_verify_file(request.ca_file, ec);
    if (ec) {
      return finish(fail("The certificate authority in " + request.ca_file +
                         " cannot be read: " + ec.message()));
    }
  }
  return finish(run_on<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>(
      request, std::move(*endpoint), stop, ioc, ioc, tls));
}

}  // namespace murmelo::stt
