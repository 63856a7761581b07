/*
 * Reads the update manifest's JSON without exceptions into a Manifest, keeping only usable
 * platform entries, and finds a platform's release in it by name.
 */
#include "update/manifest.h"

#include "base/json.h"
#include "update/version.h"

namespace murmelo::update {
namespace {

std::string text_member(const json& object, const char* name) {
  const auto it = object.find(name);
  // A missing member, or one that is not a string, reads as empty text rather than failing.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

const PlatformRelease* Manifest::release_for(std::string_view platform) const {
  const auto it = platforms.find(platform);
  return it == platforms.end() ? nullptr : &it->second;
}

Result<Manifest> parse_manifest(std::string_view body) {
  // With exceptions off, text that is not JSON yields a value that is not an object, so it fails
  // on the next line.
  const json value = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return fail("the update manifest is not a JSON object");
  Manifest manifest;
  manifest.version = text_member(value, "version");
  if (!parse_version(manifest.version)) return fail("the update manifest has no valid version");
  manifest.notes = text_member(value, "notes");
  manifest.pub_date = text_member(value, "pub_date");
  const auto platforms = value.find("platforms");
  if (platforms == value.end() || !platforms->is_object()) {
    return fail("the update manifest has no platforms");
  }
  for (const auto& [key, entry] : platforms->items()) {
    // Bad entries are skipped rather than failing the whole manifest, which may thus end with no
    // platforms; release_for then returns null for every key.
    if (!entry.is_object()) continue;
    PlatformRelease release{text_member(entry, "url"), text_member(entry, "signature")};
    if (release.url.empty() || release.signature.empty()) continue;
    manifest.platforms.emplace(key, std::move(release));
  }
  return manifest;
}

}  // namespace murmelo::update
