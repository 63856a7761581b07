#pragma once

// Moments on the road of a dictation, for scripts/bench-dictation.py: with MURMELO_REPORT_MOMENTS
// set, `what` and the wall-clock milliseconds go to standard error ("murmelo: end of audio sent at
// 1700000000000 ms"); otherwise nothing happens.

#include <string_view>

namespace murmelo {

void report_moment(std::string_view what);

}  // namespace murmelo
