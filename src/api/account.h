#pragma once

// Recognition sessions, the account check, terms, sign-out and the start-up warm-up.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "api/service_client.h"
#include "base/guarded.h"
#include "base/json.h"
#include "base/recording_kind.h"
#include "store/settings.h"

namespace murmelo::api {

// The credentials of one streaming recognition session, as `app/session` answers them.
struct Session {
  std::string session_id;         // `sessionId`, sent back in `app/session/end`
  std::string api_key;            // `apiKey`, good for this one session only
  std::uint64_t max_seconds = 0;  // `maxSeconds`, the most audio this session may carry
  std::string model;              // `model`, the recognition model to ask for

  bool operator==(const Session&) const = default;
};

// All four members are required; `maxSeconds` must be a non-negative integer. Other members are
// ignored.
std::optional<Session> decode_session(const json& value);

// `app/session`. The service bills meetings apart and takes every other kind for a dictation. An
// answer that does not decode is "Unexpected server response." with status 0 (so
// it counts as unreachable); a signed-out answer deletes the credential and emits `status`
// "signed_out". A stop request abandons it within about a second.
ApiResult<Session> start_session(ServiceClient& client, RecordingKind kind,
                                 const std::string& token, std::stop_token stop = {});

// Whole seconds of `samples` at 16 kHz, rounded up.
std::uint64_t session_seconds(std::uint64_t samples);

// `app/session/end` with the audio actually sent; the outcome does not matter to anyone. After a
// stop request it has about a second to get through.
void end_session(ServiceClient& client, const std::string& token, const std::string& session_id,
                 std::uint64_t samples_sent, std::stop_token stop = {});

// `app/me`: success or why not. Signed-out handling is the caller's.
ApiStatus account_check(ServiceClient& client, const std::string& token, std::stop_token stop = {});

// One HEAD of `device/start` so the first real request finds a warm TLS connection. Errors ignored.
void warm_up(ServiceClient& client, std::stop_token stop = {});

// The `accept_terms` command: tells the service when signed in (a refusal changes nothing), then
// records `version` in the settings and saves them. Null or the error text. A stop request
// abandons the request, and then nothing is recorded.
JsonResult accept_terms(ServiceClient& client, Guarded<store::Settings>& settings,
                        const std::filesystem::path& data_dir, const std::string& version,
                        const std::string& language, std::stop_token stop = {});

// The `logout` command: tells the service when signed in (the outcome is ignored) and deletes the
// credential. Always null. A stop request abandons the service's part within about a second.
JsonResult logout(ServiceClient& client, std::stop_token stop = {});

}  // namespace murmelo::api
