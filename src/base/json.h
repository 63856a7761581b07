#pragma once

// Commands answer with one JSON value or an error text. Objects keep their members in the order they
// were written, so what the pages and murmeloctl print follows the documented member order.

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace murmelo {

using json = nlohmann::ordered_json;
using JsonResult = Result<json>;

}  // namespace murmelo
