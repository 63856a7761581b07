#pragma once

// The one client of the Quorvane service. It is created once at start-up and shared by every
// command and task; requests are blocking calls made from the runtime's pool or a task's own
// thread, and any number may run at once. All of them share one connection cache (pooled
// connections, TLS sessions and name lookups), so the first request warms the connection for the
// next.
//
// Never hold an application lock across a request: the time limit is two minutes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/api_error.h"
#include "api/service_config.h"
#include "base/clock.h"
#include "base/events.h"
#include "base/json.h"
#include "platform/credential_store.h"

namespace murmelo::api {

enum class Method { kGet, kPost, kHead };

inline constexpr Millis kRequestTimeLimit{120'000};
inline constexpr long kPooledConnectionIdleSeconds = 300;
inline constexpr long kKeepAliveIdleSeconds = 30;

// What an HTTP answer with `status` (at least 100) and `body` means: the parsed body (null when it
// is empty or not JSON) below 400, otherwise the failure with the body's `code` and `error`.
ApiResult<json> decode_answer(long status, std::string_view body);

// The bounds of one download. A larger body (announced or sent), a transfer that runs past the time
// limit, and one that moves less than a byte a second for `stall_limit` all fail.
struct DownloadLimits {
  std::size_t max_bytes = 0;
  Millis time_limit{0};
  Millis stall_limit{0};
};

class ServiceClient {
 public:
  ServiceClient(ServiceConfig config, platform::CredentialStore& credentials, EventSink& events);
  ~ServiceClient();
  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  const ServiceConfig& config() const { return config_; }
  platform::CredentialStore& credentials() { return credentials_; }
  EventSink& events() { return events_; }

  // The request procedure: base address + "api/dictation/" + endpoint, the token as a Bearer
  // header, the body as compact JSON. Succeeds with the parsed answer (null when the body is empty
  // or not JSON) for statuses below 400. `time_limit` counts from the start of the request,
  // connecting included. A stop request abandons the request within about a second (a transport
  // failure), so a task asked to stop does not hold up shutdown for the whole time limit.
  ApiResult<json> request(Method method, std::string_view endpoint,
                          const std::optional<std::string>& token = std::nullopt,
                          const std::optional<json>& body = std::nullopt,
                          Millis time_limit = kRequestTimeLimit, std::stop_token stop = {});

  // A file of the service's web site or wherever `url` points (https, or http on a loopback
  // host), whole, through the same connection cache. Only a 2xx answer whose body arrived complete
  // (as long as it announced) and within `limits` succeeds.
  ApiResult<std::string> download(const std::string& url, const DownloadLimits& limits,
                                  std::stop_token stop = {});

  // The device token, read afresh from the credential store; nothing when signed out.
  std::optional<std::string> token() { return credentials_.read(); }

  // New connections opened so far (a reused pooled connection counts nothing), for tests and
  // diagnostics of the connection pool.
  std::uint64_t connections_opened() const { return connections_opened_.load(); }

  // What a signed-out answer does: the credential is deleted and the pages learn of it through the
  // `status` event "signed_out" with the service's message.
  void sign_out_locally(const ApiError& error);

 private:
  struct Shared;
  // Points one transfer (a curl easy handle) at the shared connections and trusted authorities.
  void use_connection_cache(void* easy);

  ServiceConfig config_;
  platform::CredentialStore& credentials_;
  EventSink& events_;
  std::unique_ptr<Shared> shared_;
  std::atomic<std::uint64_t> connections_opened_{0};
};

}  // namespace murmelo::api
