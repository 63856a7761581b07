/*
 * Turns dotted release strings into lists of unsigned numbers and orders two of them part by part.
 * compare_versions parses both sides with parse_version and pads the shorter list with zeros, so
 * the first part that differs decides.
 */
#include "update/version.h"

#include <algorithm>
#include <charconv>

namespace murmelo::update {

std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty part rejects "", "1..2" and a trailing dot. The digit check rejects anything but 0
    // to 9, such as a sign or "-beta".
    if (part.empty() ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // A part above the uint64 maximum makes from_chars report an error, so the whole version is
    // rejected.
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(value);
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto left = parse_version(a);
  const auto right = parse_version(b);
  if (!left || !right) return std::nullopt;
  const std::size_t n = std::max(left->size(), right->size());
  for (std::size_t i = 0; i < n; ++i) {
    // Example: "1.2" against "1.2.0" compares 1 with 1, 2 with 2, then the padded 0 with 0, and
    // gives 0.
    const std::uint64_t x = i < left->size() ? (*left)[i] : 0;
    const std::uint64_t y = i < right->size() ? (*right)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace murmelo::update
