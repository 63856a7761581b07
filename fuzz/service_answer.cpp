// One answer body of the service, read as every endpoint reads it: the request's own decoding for a
// success and for a refusal, then the session, device start, device poll and text (polish,
// transform, summary) answers. The account check reads nothing beyond the request's decoding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/account.h"
#include "api/service_client.h"
#include "api/signin.h"
#include "api/text_requests.h"
#include "base/text.h"
#include "fuzz_check.h"

using namespace murmelo;

namespace {

void expect_error_writable(const api::ApiError& error) {
  fuzz::expect_json_writable(json{{"code", error.code}, {"message", error.message}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  for (const long status : {401L, 403L, 500L, 503L}) {
    api::ApiResult<json> refused = api::decode_answer(status, body);
    FUZZ_CHECK(!refused.ok());
    FUZZ_CHECK(refused.error().status == status);
    FUZZ_CHECK(!text::trim(refused.error().message).empty());
    expect_error_writable(refused.error());
  }

  api::ApiResult<json> answer = api::decode_answer(200, body);
  FUZZ_CHECK(answer.ok());
  const json& value = answer.value();
  fuzz::expect_json_writable(value);

  if (const auto session = api::decode_session(value)) {
    fuzz::expect_json_writable(json{{"sessionId", session->session_id},
                                    {"apiKey", session->api_key},
                                    {"maxSeconds", session->max_seconds},
                                    {"model", session->model}});
  }
  if (const auto start = api::decode_device_start(value)) {
    fuzz::expect_json_writable(json{{"code", start->code}, {"poll", start->poll}});
  }
  if (const auto token = api::decode_device_poll(value)) {
    FUZZ_CHECK(!token->empty());
  }
  fuzz::expect_json_writable(json(api::answer_text(value)));
  return 0;
}
