#pragma once

// Commands answer with one JSON value or an error text.

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace murmelo {

using json = nlohmann::json;
using JsonResult = Result<json>;

}  // namespace murmelo
