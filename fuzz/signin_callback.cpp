// What the browser (or anything else on this computer) sends to the sign-in listener: the request
// line and its query are checked against the device code, and the answer page is built from it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/signin.h"
#include "fuzz_check.h"

using namespace murmelo;

namespace {

constexpr std::string_view kCode = "Kx7-code";

bool is_grant_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The listener reads at most this much of one request.
  if (size > api::kMaxCallbackBytes) return 0;
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  const api::CallbackCheck check = api::check_callback(request, kCode);
  if (check.grant) {
    FUZZ_CHECK(!check.grant->empty() && check.grant->size() < 100);
    for (const char c : *check.grant) FUZZ_CHECK(is_grant_char(c));
    FUZZ_CHECK(request.find(*check.grant) != std::string_view::npos);
    fuzz::expect_json_writable(json(*check.grant));
  }

  const std::string answer = api::callback_answer(
      check.grant ? api::CallbackOutcome::kConnected : api::CallbackOutcome::kNotCompleted,
      check.language);
  const std::size_t head_end = answer.find("\r\n\r\n");
  FUZZ_CHECK(head_end != std::string::npos);
  const std::string length = "Content-Length: " + std::to_string(answer.size() - head_end - 4);
  FUZZ_CHECK(answer.find(length) < head_end);
  return 0;
}
