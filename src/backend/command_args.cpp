/*
 * Checks a page's JSON arguments against the parameters a command declares, and keeps those that
 * pass so that later reads need no error handling. decode_args walks the parameters in their
 * declared order and fails on the first missing or mistyped one. Settings and entry arguments are
 * also decoded into their store types along the way. The Args readers then look names up in the
 * stored map and fall back to an empty value for any name that is absent or holds another type.
 */
#include "backend/command_args.h"

namespace murmelo::backend {
namespace {

// The wording that fills the "must be" failure text. Settings and entries both read "an object".
const char* type_text(ArgType type) {
  switch (type) {
    case ArgType::kString:
      return "a string";
    case ArgType::kInteger:
      return "an integer";
    case ArgType::kBoolean:
      return "true or false";
    case ArgType::kSettings:
    case ArgType::kEntry:
      return "an object";
  }
  return "something else";
}

// kInteger accepts only what fits_int64 admits, so an integer too large for 64 signed bits fails
// here and never at read time.
bool has_type(const json& value, ArgType type) {
  switch (type) {
    case ArgType::kString:
      return value.is_string();
    case ArgType::kInteger:
      return fits_int64(value);
    case ArgType::kBoolean:
      return value.is_boolean();
    case ArgType::kSettings:
    case ArgType::kEntry:
      return value.is_object();
  }
  return false;
}

}  // namespace

Result<Args> decode_args(const std::vector<Param>& params, const json& args) {
  // Null stands for a call without arguments; every required parameter then fails below as
  // missing.
  if (!args.is_null() && !args.is_object()) return fail("Arguments must be a JSON object.");
  Args decoded;
  for (const Param& param : params) {
    const json* value = nullptr;
    if (args.is_object()) {
      if (auto found = args.find(param.name); found != args.end()) value = &*found;
    }
    // A required argument sent as null counts as present and then fails its type check. An
    // optional one sent as null is skipped, like one that was left out.
    const bool absent = value == nullptr || (!param.required && value->is_null());
    if (absent) {
      if (param.required) return fail(std::string("Missing argument: ") + param.name + ".");
      continue;
    }
    // Entries bypass has_type, so a non-object entry fails with the entry decoder's text and not
    // with "must be an object".
    if (param.type == ArgType::kEntry) {
      // The entry's own members are checked with the text the dictionary page knows.
      decoded.entry_ = MURMELO_TRY(store::entry_from_json(*value));
    } else if (!has_type(*value, param.type)) {
      return fail(std::string("Argument ") + param.name + " must be " + type_text(param.type) +
                  ".");
    } else if (param.type == ArgType::kSettings) {
      Result<store::Settings> settings = store::settings_from_json(*value);
      if (!settings.ok()) {
        return fail(std::string("Argument ") + param.name + " is not valid: " + settings.error() +
                    ".");
      }
      decoded.settings_ = std::move(settings).value();
    }
    // Settings and entries are stored here too, in their JSON form, next to their decoded copies.
    decoded.values_.emplace(param.name, *value);
  }
  return decoded;
}

const json* Args::find(std::string_view name) const {
  const auto found = values_.find(name);
  return found == values_.end() ? nullptr : &found->second;
}

std::string Args::text(std::string_view name) const {
  return optional_text(name).value_or(std::string());
}

std::optional<std::string> Args::optional_text(std::string_view name) const {
  const json* value = find(name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::int64_t Args::integer(std::string_view name) const {
  const json* value = find(name);
  // Gives 0 for an undeclared or absent name. A value that passed decoding as kInteger always
  // fits, so the get cannot throw.
  if (value == nullptr || !fits_int64(*value)) return 0;
  return value->get<std::int64_t>();
}

bool Args::flag(std::string_view name) const {
  return optional_flag(name).value_or(false);
}

std::optional<bool> Args::optional_flag(std::string_view name) const {
  const json* value = find(name);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

}  // namespace murmelo::backend
