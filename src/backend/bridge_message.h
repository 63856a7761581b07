#pragma once

// The messages between a page's `invoke` and the backend, as JSON texts. A page sends
// {"command": NAME, "args": {...}}; the answer is {"ok": true, "value": RESULT} or
// {"ok": false, "error": TEXT}, which the page turns into a settled promise.

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace murmelo::backend {

struct Invocation {
  std::string command;
  json args = json::object();  // absent "args" means none
};

// Fails with a text for the page when the message is not such an object.
Result<Invocation> decode_invocation(std::string_view message);

std::string encode_reply(const Result<json>& reply);

}  // namespace murmelo::backend
