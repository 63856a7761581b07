#pragma once

// Browser sign-in. The service hands out a one-time device code; the browser opens the site's
// connect page and, once the user has signed in there, comes back to a small listener on 127.0.0.1
// with a grant; code and grant are then exchanged for the device token, which goes to the
// credential store. The program never sees a password.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/service_client.h"
#include "api/service_config.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/runtime.h"
#include "platform/system_paths.h"
#include "platform/tcp_listener.h"
#include "platform/url_opener.h"

namespace murmelo::api {

inline constexpr int kListenBacklog = 128;
inline constexpr Millis kCallbackDeadline{1'800'000};  // 30 minutes
inline constexpr Millis kAcceptPoll{200};
inline constexpr std::size_t kMaxCallbackBytes = 4096;
// How long a connection may stay silent before it is answered as an empty request.
inline constexpr Millis kCallbackReadLimit{5000};
// Connections read side by side; past this the one that has waited longest is answered and closed.
inline constexpr std::size_t kMaxOpenCallbacks = 8;
inline constexpr int kPollAttempts = 5;
inline constexpr Millis kPollRetryDelay{2000};
inline constexpr const char* kSigninNotCompleted = "Sign-in was not completed. Try again.";

// The answer of `device/start`.
struct DeviceStart {
  std::string code;  // shown to the site in the connect address, compared again on the callback
  std::string poll;  // proves to `device/poll` that we started this sign-in
};
std::optional<DeviceStart> decode_device_start(const json& value);

// The device token of an approved `device/poll` answer; nothing for any other answer.
std::optional<std::string> decode_device_poll(const json& value);

// The language of the page the browser shows after the callback: `lang=bg` asks for Bulgarian.
enum class PageLanguage { kEnglish, kBulgarian };

// What the page tells the user.
enum class CallbackOutcome { kConnected, kNotCompleted };

// What the listener made of one request.
struct CallbackCheck {
  std::optional<std::string> grant;                // set when the request is the expected callback
  PageLanguage language = PageLanguage::kEnglish;  // the page's language only
};
CallbackCheck check_callback(std::string_view request_bytes, std::string_view code);

// The complete HTTP answer the listener sends (status line, headers, one-line page).
std::string callback_answer(CallbackOutcome outcome, PageLanguage language);

// The listener loop: accepts on `listener` until a valid callback arrives (its grant is returned),
// the 30-minute deadline passes on `clock`, accepting fails, or `stop` is requested. Blocks. Up to
// kMaxOpenCallbacks connections are read side by side, each answered once its first bytes arrive,
// or after kCallbackReadLimit of silence (on `clock`).
std::optional<std::string> wait_for_grant(platform::TcpListener& listener, const std::string& code,
                                          Clock& clock, std::stop_token stop = {});

// The computer's name for `device/poll`: COMPUTERNAME, then HOSTNAME, then the system's host name.
std::string device_name(platform::SystemPaths& paths, const EnvReader& env = {});

struct SigninContext {
  ServiceClient& client;
  platform::TcpListenerFactory& listeners;
  platform::UrlOpener& opener;
  platform::SystemPaths& paths;
  Runtime& runtime;                        // the attempt runs as a task here, on its clock
  std::function<void()> show_main_window;  // after `signed-in`; may be empty
};

// Starts one attempt: listener, `device/start`, browser. Returns the connect address once the
// browser was asked to open it; the outcome arrives later as `signed-in`, or as `status` "error"
// followed by `signin-failed`. Failures before the browser opens are returned as text. A stop
// request abandons the `device/start` request within about a second.
Result<std::string> start_signin(const SigninContext& context, std::stop_token stop = {});

// The `login` command: start_signin, answering null.
JsonResult login(const SigninContext& context, std::stop_token stop = {});

}  // namespace murmelo::api
