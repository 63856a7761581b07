#pragma once

// Commands answer with one JSON value or an error text. Objects keep their members in the order
// they were written, so what the pages and murmeloctl print follows the documented member order.

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "base/result.h"

namespace murmelo {

using json = nlohmann::ordered_json;
using JsonResult = Result<json>;

// The one way to write JSON text. Strings that are not valid UTF-8 (they may come from anywhere)
// have each bad byte written as U+FFFD instead of failing.
inline std::string dump_json(const json& value, int indent = -1) {
  return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

// A JSON integer that fits a signed 64-bit value, as ids and times are kept.
inline bool fits_int64(const json& value) {
  if (!value.is_number_integer()) return false;
  return !value.is_number_unsigned() ||
         value.get<std::uint64_t>() <=
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

}  // namespace murmelo
