#pragma once

// How many words processing changed between what was said and what was delivered, stored with each
// history row for the statistics.

#include <cstddef>
#include <string_view>

namespace murmelo::store {

// Texts longer than this are not compared: the count must stay cheap on every insert.
inline constexpr std::size_t kFixesMaxWords = 2000;

// Word-level edit distance between `raw` and `text`, with words split at Unicode white space and
// compared in full lower case, so punctuation counts but letter case does not. 0 when `raw` has no
// words or either side has more than kFixesMaxWords words.
int fixes(std::string_view raw, std::string_view text);

}  // namespace murmelo::store
