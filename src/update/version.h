#pragma once

// Release versions such as "0.5.4": numbers separated by dots, compared number by number, so that
// "0.10.0" is newer than "0.9.9". A missing part counts as 0 ("1.2" is "1.2.0").

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace murmelo::update {

// The parts of a version; nothing when `text` is not one (empty, a part that is not a plain
// decimal number, a sign, a suffix such as "-beta", a number too large).
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text);

// Negative, zero or positive as `a` is older than, the same as or newer than `b`; nothing when
// either is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace murmelo::update
