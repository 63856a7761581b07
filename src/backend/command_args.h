#pragma once

// The arguments of a page's command, decoded by type before the command runs: a command declares
// its parameters, and a call whose arguments do not fit is turned away with a text that says
// which argument is wrong. Arguments a command does not declare are ignored.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "store/entries.h"
#include "store/settings.h"

namespace murmelo::backend {

enum class ArgType {
  kString,
  kInteger,  // a JSON integer that fits in 64 signed bits
  kBoolean,
  kSettings,  // a settings object as the settings page sends it (absent keys take their defaults)
  kEntry,     // a dictionary or snippet entry: `id`, `phrase` and optionally `replacement`
};

struct Param {
  const char* name;
  ArgType type;
  bool required = true;  // an optional argument may be left out or sent as null
};

// Arguments that passed the checks of their command, so reading them cannot fail. Reading an
// argument the command did not declare gives the type's empty value.
class Args {
 public:
  std::string text(std::string_view name) const;
  std::optional<std::string> optional_text(std::string_view name) const;
  std::int64_t integer(std::string_view name) const;
  bool flag(std::string_view name) const;
  std::optional<bool> optional_flag(std::string_view name) const;
  const store::Settings& settings() const { return settings_; }
  const store::Entry& entry() const { return entry_; }

 private:
  friend Result<Args> decode_args(const std::vector<Param>& params, const json& args);
  const json* find(std::string_view name) const;

  std::map<std::string, json, std::less<>> values_;
  store::Settings settings_;
  store::Entry entry_;
};

// Checks `args` (a JSON object, or null for a call without arguments) against `params`. Fails
// with "Arguments must be a JSON object.", "Missing argument: {name}.", "Argument {name} must be
// a string." (an integer, true or false, an object), the settings decoder's own reason, or
// "Invalid entry.".
Result<Args> decode_args(const std::vector<Param>& params, const json& args);

}  // namespace murmelo::backend
