#pragma once

// Usage statistics, computed afresh from every history row on each request.

#include <cstdint>
#include <string_view>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/json.h"
#include "store/database.h"

namespace murmelo::store {

inline constexpr std::int64_t kDayMs = 86'400'000;
// Days in `heat`, ending with today.
inline constexpr int kHeatDays = 182;

// `stats`: the statistics object (words, week, minutes, wpm, streak, longest, count, meetings,
// fixes, categories, heat, today). Days are UTC days; `minutes` and `wpm` are whole numbers written
// with a fraction. A database error is returned as its text.
JsonResult stats(Guarded<Database>& db, const Clock& clock);

// The number of words in the text, separated by Unicode white space (as text::words splits them).
std::int64_t word_count(std::string_view utf8);

}  // namespace murmelo::store
