#pragma once

// Addresses of the service given from outside (built in, or overridden for tests and other
// deployments): which of them the program is willing to connect to.

#include <optional>
#include <string>
#include <string_view>

namespace murmelo {

// Checks one address: `secure_scheme` anywhere, `plain_scheme` only on a loopback host. Returns the
// reason it is refused, or nothing when it is acceptable.
std::optional<std::string> address_problem(std::string_view url, std::string_view secure_scheme,
                                           std::string_view plain_scheme);

}  // namespace murmelo
