#pragma once

// A local stand-in for the Quorvane web service. It speaks every endpoint the program calls under
// "api/dictation/", serves the pages the program opens in the browser ("murmelo/connect",
// "murmelo/help", "murmelo/latest.json" and the release archives it names) and keeps its devices,
// tokens and sessions in memory, so the program can be tried and tested on a machine without an
// account.
//
// The same object, used in-process, is the scriptable peer of the tests: answers can be queued per
// endpoint (a status and body, a delay, a dropped connection), and every request is recorded.
//
// Endpoints are named by their path without the leading "/" and without "api/dictation/":
// "app/session", "device/start", "murmelo/connect", "transcribe-websocket".
//
// WebSocket routes (for example the recognition endpoint) are added with add_websocket_route();
// they share the port with HTTP. Nothing here exposes the network library: the server lives in
// server.cpp.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"

namespace murmelo::local_service {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request as the service received it.
struct HttpRequest {
  std::string method;    // "GET", "POST", "HEAD", ...
  std::string target;    // as received, e.g. "/murmelo/connect?code=AB12&port=4711"
  std::string path;      // the target up to "?"
  std::string query;     // after "?", not decoded; empty without one
  std::string endpoint;  // see the top of this file
  Headers headers;       // in the order received, names as sent
  std::string body;

  // The first header of that name (compared without case), or an empty text.
  std::string header(std::string_view name) const;
  // The token of an "Authorization: Bearer ..." header, or an empty text.
  std::string bearer_token() const;
  // The body parsed as JSON; null when it is empty or not JSON.
  json json_body() const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  Headers headers;  // extra headers, e.g. Location

  static HttpResponse json_answer(int status, const json& body);
};

// A scripted answer for the next request to one endpoint. Queued answers are used first, in the
// order queued; once they are used up the service answers as it normally would.
struct Answer {
  // The status to answer with; 0 lets the service answer as it normally would (after `delay`).
  int status = 0;
  // Sent as it is: it may be empty or not JSON at all.
  std::string body;
  // Waits this long before answering (or before dropping); cut short when the service stops.
  Millis delay{0};
  // Closes the connection without any answer.
  bool drop_connection = false;
  std::string content_type = "application/json";
  // Only a request with this method takes the answer; empty takes any method.
  std::string method;
  // Sends the headers of the whole answer (its full Content-Length) but only this many bytes of
  // its body, holds the connection open for `hold`, then closes it: a download that stalls or
  // lies about its size.
  std::optional<std::size_t> body_bytes_sent;
  Millis hold{0};

  // Builders, for example Answer::raw(503, "").after(Millis(300)).only_for("POST").
  static Answer json_answer(int status, const json& body);
  static Answer raw(int status, std::string body, std::string content_type = "application/json");
  // The service's own answer: useful with after().
  static Answer usual();
  static Answer dropped();
  Answer after(Millis wait) const;
  Answer only_for(std::string method_name) const;
  Answer cut_after(std::size_t bytes, Millis hold_open = Millis(0)) const;
};

// A release of the program that the service offers in "murmelo/latest.json"; its archive is served
// at "murmelo/releases/" + `archive_name`, and the manifest points there.
struct Release {
  std::string version;
  std::string notes;
  std::string platform = "linux-x86_64";
  std::string archive_name;  // letters, digits, ".", "-" and "_"
  std::string archive;       // the bytes served
  std::string signature;  // as the manifest carries it: the base64 of the minisign signature file
};

// A device signed in to the service.
struct Device {
  std::string token;
  std::string name;
  std::string terms_version;  // the last accepted terms, empty until then
  std::string terms_language;
};

// A recognition session handed out by "app/session".
struct IssuedSession {
  std::string session_id;
  std::string api_key;
  std::string kind;  // "dictation" or "meeting"
  std::uint64_t max_seconds = 0;
  std::string model;
  std::string device_token;
  std::optional<double> ended_seconds;  // what "app/session/end" reported, once it did
};

// The status of a WebSocket close frame that ends a connection normally.
inline constexpr std::uint16_t kNormalClose = 1000;

struct WebSocketMessage {
  bool binary = false;
  std::string data;
};

// One accepted WebSocket connection, as its route's handler sees it. The handler runs on a thread
// of its own; every member may be called from it.
class WebSocketPeer {
 public:
  virtual ~WebSocketPeer() = default;

  // The next message from the client. Nothing once the client closed, the connection failed or the
  // service is stopping.
  virtual std::optional<WebSocketMessage> receive() = 0;

  enum class Wait { kMessage, kTimeout, kClosed };
  // Like receive(), but gives up after `timeout` with kTimeout.
  virtual Wait receive_for(Millis timeout, WebSocketMessage& message) = 0;

  // Queues a message; messages leave in order. False once the connection is gone.
  virtual bool send_text(std::string text) = 0;
  virtual bool send_binary(std::string bytes) = 0;
  // Sends the close frame, with `code` as its status, after everything queued before it.
  virtual void close(std::uint16_t code = kNormalClose) = 0;

  // Requested when the service stops; a handler that computes for long must watch it.
  virtual std::stop_token stop_token() const = 0;
};

struct WebSocketRoute {
  // Decides on the upgrade request: nothing accepts it, a response refuses it (e.g. 401 for an
  // unknown key). Runs on the I/O thread: keep it short. Unset accepts every upgrade.
  std::function<std::optional<HttpResponse>(const HttpRequest& upgrade)> check;
  // Serves one connection on its own thread, returning when done; the connection is then closed.
  std::function<void(const HttpRequest& upgrade, WebSocketPeer& peer)> run;
};

struct TlsConfig {
  std::string certificate_pem;  // the server's certificate, then any intermediate ones
  std::string private_key_pem;

  static Result<TlsConfig> from_files(const std::filesystem::path& certificate,
                                      const std::filesystem::path& private_key);
};

struct Options {
  // Only loopback addresses are accepted: the service signs in anyone who asks.
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: the system picks a free one
  std::optional<TlsConfig> tls;
  std::uint64_t max_seconds = 3600;  // `maxSeconds` of every issued session
  std::string model = "local";       // `model` of every issued session
  // One line per request on standard error: method, path and status (never headers or bodies).
  bool log_requests = false;
};

class LocalService {
 public:
  // Listens and serves on its own I/O thread until destroyed.
  static Result<std::unique_ptr<LocalService>> start(Options options);
  // Stops serving and joins every thread it started; quick even with delayed answers pending.
  ~LocalService();
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  // "http://127.0.0.1:PORT/" (or https, or "[::1]"), always ending in "/".
  std::string base_url() const;
  std::uint16_t port() const;

  // Scripting.
  void queue_answer(std::string endpoint, Answer answer);
  // Every request received so far, in order of arrival (recorded before it is answered).
  std::vector<HttpRequest> requests() const;
  std::vector<HttpRequest> requests(std::string_view endpoint) const;
  // Waits for the next request to `endpoint` that no earlier call returned, and returns it; nothing
  // when none arrives in time. Successive calls walk through that endpoint's requests in order.
  std::optional<HttpRequest> wait_for_request(std::string_view endpoint, Millis timeout);
  void clear_requests();

  // Devices and sessions.
  // Registers a device as signed in and returns its token.
  std::string issue_token(std::string device_name = "test-device");
  // Signs the device out: its token is answered as signed out from then on.
  void revoke_token(const std::string& token);
  bool token_valid(const std::string& token) const;
  std::vector<Device> devices() const;
  void set_max_seconds(std::uint64_t seconds);
  void set_model(std::string model);
  std::vector<IssuedSession> sessions() const;
  // The session that `api_key` was issued for, if any: how a recognition route checks its key.
  std::optional<IssuedSession> session_for_key(std::string_view api_key) const;

  // Offers `release` from now on, in place of an earlier one. Without one the manifest names the
  // service's own version and no archives.
  void publish_release(Release release);
  // Reads a release from a folder that the release script wrote: its "latest.json" (whose archive
  // addresses may be plain file names in that folder) and the archive it names for `platform`.
  static Result<Release> read_release_dir(const std::filesystem::path& dir,
                                          const std::string& platform = "linux-x86_64");

  // Serves WebSocket upgrades to `endpoint` with `route`, replacing an earlier route.
  void add_websocket_route(std::string endpoint, WebSocketRoute route);

  struct Impl;

 private:
  explicit LocalService(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A certificate authority and a server certificate it signed for "127.0.0.1", "::1" and
// "localhost", made afresh, for tests over TLS. Trust `ca_pem` in the client.
struct TestCertificates {
  std::string ca_pem;
  std::string certificate_pem;
  std::string private_key_pem;
};
Result<TestCertificates> make_test_certificates();

}  // namespace murmelo::local_service
