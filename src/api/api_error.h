#pragma once

// The failure of one request to the Quorvane service, and the result type that carries it.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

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
class [[nodiscard]] ApiResult {
 public:
  ApiResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  ApiResult(ApiError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const ApiError& error() const { return std::get<1>(state_); }

  // The plain result the rest of the program speaks: the error's message as text.
  Result<T> to_result() && {
    if (ok()) return std::move(*this).value();
    return fail(error().message);
  }

 private:
  std::variant<T, ApiError> state_;
};

template <>
class [[nodiscard]] ApiResult<void> {
 public:
  ApiResult() = default;
  ApiResult(ApiError error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const ApiError& error() const { return error_; }

 private:
  ApiError error_;
  bool failed_ = false;
};

using ApiStatus = ApiResult<void>;

}  // namespace murmelo::api
