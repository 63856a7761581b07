#pragma once

// The update manifest, "latest.json" on the service's web site: the newest published version and,
// for each platform, where its archive is and the archive's signature.
//
//   {"version": "0.5.5", "notes": "...", "pub_date": "2026-01-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}}}

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace murmelo::update {

// This build's key in `platforms`: the system and the processor, joined by a hyphen.
inline constexpr const char* kPlatformKey = "linux-x86_64";

struct PlatformRelease {
  std::string url;
  std::string signature;  // the base64 of the archive's minisign signature file
};

struct Manifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  // Only the entries that have both a text `url` and a text `signature`.
  std::map<std::string, PlatformRelease, std::less<>> platforms;

  const PlatformRelease* release_for(std::string_view platform) const;
};

// Fails when the body is not a JSON object with a text `version` that is a version and an object
// `platforms`; `notes` and `pub_date` may be missing.
Result<Manifest> parse_manifest(std::string_view body);

}  // namespace murmelo::update
