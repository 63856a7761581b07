#pragma once

// What a release's signature vouches for besides the archive's bytes. The manifest that points at
// an archive is not signed, so the version and platform the program installs come from the
// signature's trusted comment, which scripts/release.sh writes as "murmelo VERSION PLATFORM"; a
// manifest can then announce a newer version but never make an older signed archive pass for it.

#include <string>
#include <string_view>

#include "base/result.h"

namespace murmelo::update {

struct SignedRelease {
  std::string version;
  std::string platform;
};

// "murmelo 0.6.0 linux-x86_64" → {"0.6.0", "linux-x86_64"}. Fails on anything else: another first
// word, a version that is not one, a missing or extra word, other spacing.
Result<SignedRelease> parse_release_comment(std::string_view trusted_comment);

}  // namespace murmelo::update
