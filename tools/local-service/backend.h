#pragma once

// What the local service knows and answers, apart from the network: devices, tokens, sign-ins in
// progress, recognition sessions, scripted answers and the record of requests. The server hands
// every request here; every member is safe to call from any thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "local_service.h"

namespace murmelo::local_service {

// "/api/dictation/app/me" gives "app/me", "/murmelo/help" gives "murmelo/help".
std::string endpoint_of(std::string_view path);

class Backend {
 public:
  explicit Backend(const Options& options);

  // The service's own answer. Never throws; a fault inside becomes a 500 answer.
  HttpResponse handle(const HttpRequest& request);

  // Scripting.
  void queue_answer(std::string endpoint, Answer answer);
  std::optional<Answer> take_answer(std::string_view endpoint, std::string_view method);
  void record(const HttpRequest& request);
  std::vector<HttpRequest> requests(std::optional<std::string_view> endpoint) const;
  std::optional<HttpRequest> wait_for_request(std::string_view endpoint, Millis timeout);
  void clear_requests();

  void publish_release(Release release);

  void add_websocket_route(std::string endpoint, WebSocketRoute route);
  std::optional<WebSocketRoute> websocket_route(std::string_view endpoint) const;

  // Devices and sessions.
  std::string issue_token(std::string device_name);
  void revoke_token(const std::string& token);
  bool token_valid(const std::string& token) const;
  std::vector<Device> devices() const;
  void set_max_seconds(std::uint64_t seconds);
  void set_model(std::string model);
  std::vector<IssuedSession> sessions() const;
  std::optional<IssuedSession> session_for_key(std::string_view api_key) const;

 private:
  // A browser sign-in between "device/start" and "device/poll".
  struct SignIn {
    std::string poll;
    std::string grant;  // empty until the connect page handed one out
    std::int64_t started_ms = 0;
  };
  struct Accounts {
    std::map<std::string, Device, std::less<>> devices;   // by token
    std::map<std::string, SignIn, std::less<>> sign_ins;  // by device code
    std::deque<IssuedSession> sessions;
    std::uint64_t max_seconds = 0;
    std::string model;
  };
  struct Recorded {
    std::uint64_t sequence = 0;
    HttpRequest request;
  };

  // What one route answers with: the request, the caller's token (empty on routes that need
  // none) and the JSON body of a POST (null otherwise).
  struct Call {
    const HttpRequest& request;
    const std::string& token;
    const json& body;
  };
  using Handler = HttpResponse (Backend::*)(const Call& call);
  struct Route;
  static const Route kRoutes[];

  HttpResponse route(const HttpRequest& request);
  // Pages of the web site.
  HttpResponse connect_page(const Call& call);
  HttpResponse help(const Call& call);
  HttpResponse latest_release(const Call& call);
  HttpResponse release_archive(const Call& call);
  // Sign-in.
  HttpResponse device_start(const Call& call);
  HttpResponse device_poll(const Call& call);
  // The endpoints that need a signed-in device.
  HttpResponse me(const Call& call);
  HttpResponse session_start(const Call& call);
  HttpResponse session_end(const Call& call);
  HttpResponse accept_terms(const Call& call);
  HttpResponse sign_out(const Call& call);
  HttpResponse polish(const Call& call);
  HttpResponse transform_text(const Call& call);
  HttpResponse summarize_transcript(const Call& call);

  bool secure_ = false;  // serving https: the addresses of archives say so
  Guarded<std::optional<Release>> release_;
  Guarded<Accounts> accounts_;
  Guarded<std::map<std::string, std::deque<Answer>, std::less<>>> answers_;
  Guarded<std::map<std::string, WebSocketRoute, std::less<>>> websocket_routes_;

  mutable std::mutex requests_mutex_;
  std::condition_variable requests_changed_;
  std::deque<Recorded> requests_;
  std::uint64_t next_sequence_ = 1;
  // Per endpoint, the sequence number of the last request that wait_for_request returned.
  std::map<std::string, std::uint64_t, std::less<>> taken_;
};

}  // namespace murmelo::local_service
