#pragma once

// Failures travel as values: an operation returns its result or an error. The plain error is a text
// meant for the user; a module whose callers need more (the service's status and code) names its
// own error type and uses the same Result.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace murmelo {

struct Error {
  std::string message;
};

inline Error fail(std::string message) {
  return Error{std::move(message)};
}

template <typename T, typename E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T value_or(T fallback) const { return ok() ? std::get<0>(state_) : std::move(fallback); }
  // The value moved out, for MURMELO_TRY (a reference would outlive the result it points into).
  T take() && { return std::get<0>(std::move(state_)); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The plain error's text; the whole error for other error types.
  decltype(auto) error() const {
    if constexpr (std::is_same_v<E, Error>) {
      return (std::get<1>(state_).message);
    } else {
      return (std::get<1>(state_));
    }
  }

  // The error itself, to pass up to a caller of the same error type.
  const E& failure() const { return std::get<1>(state_); }

  // The plain result the rest of the program speaks: the error's message as text.
  Result<T> to_result() && {
    if (ok()) return std::move(*this).value();
    return fail(failure().message);
  }

 private:
  std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }

  decltype(auto) error() const {
    if constexpr (std::is_same_v<E, Error>) {
      return (error_.message);
    } else {
      return (error_);
    }
  }

  const E& failure() const { return error_; }
  void take() && {}

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace murmelo

// Passes a failed step up in one line: the enclosing function returns the step's error, which must
// be of the function's error type; otherwise the expression is the step's value:
//   MURMELO_TRY(write_file_in_order(data_dir, next));
//   Statement& statement = *MURMELO_TRY(db.prepare(sql));
// (A statement expression, which GCC and Clang both build; it keeps the value-yielding form one
// line at every call site.)
#define MURMELO_TRY(...)                                   \
  ({                                                       \
    auto&& murmelo_step = (__VA_ARGS__);                   \
    if (!murmelo_step.ok()) return murmelo_step.failure(); \
    std::move(murmelo_step).take();                        \
  })
