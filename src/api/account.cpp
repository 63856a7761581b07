/*
 * Builds the account requests on top of ServiceClient::request and reads their answers: starting
 * and ending a recognition session, checking the account, warming the connection, accepting the
 * terms and signing out. Each call passes its stop token into the request. Only start_session
 * clears the credential on a signed-out answer; the other calls hand the error back or ignore the
 * outcome.
 */
#include "api/account.h"

#include <utility>

namespace murmelo::api {
namespace {

constexpr std::uint64_t kSampleRate = 16000;

// The pointer points into `value` and is good only while `value` lives; it is null for an absent
// member or one that is not a string.
const std::string* string_member(const json& value, const char* name) {
  auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

std::optional<Session> decode_session(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::string* id = string_member(value, "sessionId");
  const std::string* key = string_member(value, "apiKey");
  const std::string* model = string_member(value, "model");
  auto max = value.find("maxSeconds");
  if (id == nullptr || key == nullptr || model == nullptr || max == value.end())
    return std::nullopt;
  std::uint64_t max_seconds = 0;
  // An unsigned value is taken as it is, and a signed one only when it is not negative: 120 gives
  // 120, while -1 and 12.5 are refused.
  if (max->is_number_unsigned()) {
    max_seconds = max->get<std::uint64_t>();
  } else if (max->is_number_integer() && max->get<std::int64_t>() >= 0) {
    max_seconds = static_cast<std::uint64_t>(max->get<std::int64_t>());
  } else {
    return std::nullopt;  // negative, fractional or not a number
  }
  // The strings are copied out of `value` here, so the Session does not depend on the answer that
  // held them.
  return Session{*id, *key, max_seconds, *model};
}

ApiResult<Session> start_session(ServiceClient& client, RecordingKind kind,
                                 const std::string& token, std::stop_token stop) {
  // Only meetings are billed on their own; a dictation and every other kind go out as kDictation.
  const RecordingKind billed =
      kind == RecordingKind::kMeeting ? RecordingKind::kMeeting : RecordingKind::kDictation;
  const json body = {{"kind", to_string(billed)}};
  ApiResult<json> answer =
      client.request(Method::kPost, "app/session", token, body, kRequestTimeLimit, stop);
  if (!answer.ok()) {
    if (answer.error().signed_out()) client.sign_out_locally(answer.error());
    return answer.error();
  }
  if (auto session = decode_session(answer.value())) return std::move(*session);
  return unexpected_response();
}

std::uint64_t session_seconds(std::uint64_t samples) {
  // Rounds up: 16001 samples give (16001 + 15999) / 16000 = 2 seconds, 16000 give 1 and 0 give 0.
  return (samples + kSampleRate - 1) / kSampleRate;
}

void end_session(ServiceClient& client, const std::string& token, const std::string& session_id,
                 std::uint64_t samples_sent, std::stop_token stop) {
  // A JSON float, so 13 seconds goes out as 13.0.
  const json body = {{"sessionId", session_id},
                     {"seconds", static_cast<double>(session_seconds(samples_sent))}};
  (void)client.request(Method::kPost, "app/session/end", token, body, kRequestTimeLimit, stop);
}

ApiStatus account_check(ServiceClient& client, const std::string& token, std::stop_token stop) {
  // Any failure, a signed-out one included, is handed back as it is; the body of a success is not
  // read.
  MURMELO_TRY(client.request(Method::kGet, "app/me", token, std::nullopt, kRequestTimeLimit, stop));
  return {};
}

void warm_up(ServiceClient& client, std::stop_token stop) {
  (void)client.request(Method::kHead, "device/start", std::nullopt, std::nullopt, kRequestTimeLimit,
                       std::move(stop));
}

JsonResult accept_terms(ServiceClient& client, Guarded<store::Settings>& settings,
                        const std::filesystem::path& data_dir, const std::string& version,
                        const std::string& language, std::stop_token stop) {
  // Without a stored token the service is not told, and only the settings change.
  if (std::optional<std::string> token = client.token()) {
    const json body = {{"version", version}, {"language", language}};
    MURMELO_TRY(client
                    .request(Method::kPost, "app/accept-terms", *token, body, kRequestTimeLimit,
                             std::move(stop))
                    .to_result());
  }
  // In turn with every other save, so that neither loses the other's change.
  MURMELO_TRY(store::update_settings(
      data_dir, settings, [&](store::Settings& current) { current.terms_accepted = version; }));
  return json(nullptr);
}

JsonResult logout(ServiceClient& client, std::stop_token stop) {
  if (std::optional<std::string> token = client.token()) {
    (void)client.request(Method::kPost, "app/signout", *token, json::object(), kRequestTimeLimit,
                         stop);
  }
  (void)client.credentials().remove();
  // Null even when the sign-out request or the removal of the credential failed.
  return json(nullptr);
}

}  // namespace murmelo::api
