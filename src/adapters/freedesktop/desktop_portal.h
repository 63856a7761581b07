#pragma once

// Calls to the desktop portal (org.freedesktop.portal.Desktop on the session bus). A portal method
// that may ask the user answers at once with a request object and later with that request's
// Response signal; the request's path follows from our unique name and a token we choose, so the
// signal is subscribed to before the call goes out and an answer that comes quickly is not lost.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

namespace murmelo::platform::portal {

inline constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";

// The `version` property of a portal interface; fails with a plain text when no portal answers or
// the portal lacks the interface. Waits for the bus (at most a few seconds).
Result<std::uint32_t> interface_version(GDBusConnection* bus, const char* interface,
                                        const std::string& what);

// A token for a request or a session, unique within this process.
std::string new_token();

// The path the portal gives the request made with `token` by this connection.
std::string request_path(GDBusConnection* bus, const std::string& token);

// 0 = done, 1 = the user said no, 2 = anything else; `results` (a{sv}) is borrowed and null when
// the call itself failed.
using ResponseHandler = std::function<void(std::uint32_t response, GVariant* results)>;

// Calls `method` of `interface` on the portal with the parameters `make_parameters` builds around
// the request's handle_token. `handler` runs once, in the thread-default main context of the
// caller, when the Response arrives or the call fails.
void request(GDBusConnection* bus, const char* interface, const char* method,
             const std::function<GVariant*(const std::string& handle_token)>& make_parameters,
             ResponseHandler handler);

// Session.Close, without waiting for the answer.
void close_session(GDBusConnection* bus, const std::string& session_handle);

}  // namespace murmelo::platform::portal
