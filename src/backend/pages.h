#pragma once

// The pages compiled into the program and the rules they are served under.

namespace murmelo::backend {

// Pages live under their own scheme, so no address on the network can pose as one of them.
inline constexpr const char* kPageScheme = "murmelo";
inline constexpr const char* kMainPageAddress = "murmelo://app/index.html";
inline constexpr const char* kPillPageAddress = "murmelo://app/pill.html";

// Scripts, styles and images only from the program itself (inline styles and data: images too),
// and no network connection at all: the pages reach the outside world only through commands.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; media-src 'self' data:; font-src 'self'; connect-src 'none'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace murmelo::backend
