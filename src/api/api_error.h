#pragma once

// The failure of one request to the Quorvane service, and the results that carry it.

#include <cstdint>
#include <string>
#include <utility>

#include "base/result.h"

namespace murmelo::api {

inline constexpr const char* kRequestFailed = "Request failed.";
inline constexpr const char* kUnexpectedResponse = "Unexpected server response.";

struct ApiError {
  std::string code;          // "network" when no HTTP answer arrived, else the body's `code` or ""
  std::string message;       // text for the user; never contains the device token
  std::uint16_t status = 0;  // HTTP status, 0 when no answer arrived

  // No answer, or the service failed: callers treat this as being offline.
  bool unreachable() const { return status == 0 || status >= 500; }
  // The service refused the request.
  bool rejected() const { return status >= 1 && status <= 499; }
  // The device token is no longer valid.
  bool signed_out() const { return rejected() && code == "signed_out"; }

  bool operator==(const ApiError&) const = default;
};

// The transport failed before any HTTP answer arrived.
inline ApiError network_error(const std::string& description) {
  return ApiError{"network", "No connection to Quorvane (" + description + ").", 0};
}

// An answer that does not decode; counted as unreachable, like a transport failure.
inline ApiError unexpected_response() {
  return ApiError{"", kUnexpectedResponse, 0};
}

template <typename T>
using ApiResult = Result<T, ApiError>;

using ApiStatus = ApiResult<void>;

}  // namespace murmelo::api
