/*
 * Builds the service addresses from the values fixed at build time, then applies environment
 * overrides that pass address_problem. A refused override is recorded in `problems` and does not
 * stop start-up. The URL helpers join text directly onto base_url, so they rely on service_config
 * or built_in_config having left it ending in "/".
 */
#include "api/service_config.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/address.h"

namespace murmelo::api {

std::string ServiceConfig::endpoint_url(std::string_view endpoint) const {
  return base_url + "api/dictation/" + std::string(endpoint);
}

std::string ServiceConfig::connect_url(std::string_view code, std::uint16_t port) const {
  return base_url + "murmelo/connect?code=" + std::string(code) + "&port=" + std::to_string(port);
}

std::string ServiceConfig::web_prefix() const {
  const std::size_t scheme_end = base_url.find("://");
  if (scheme_end == std::string::npos) return "";
  const std::string_view rest = std::string_view(base_url).substr(scheme_end + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return "";
  return "https://" + std::string(authority) + "/";
}

bool ServiceConfig::is_service_page(std::string_view url) const {
  const std::string prefix = web_prefix();
  // The empty check matters: every string starts with "", so an empty prefix would otherwise
  // accept any url.
  return !prefix.empty() && url.starts_with(prefix);
}

ServiceConfig built_in_config() {
  ServiceConfig config;
  config.base_url = MURMELO_SERVICE_URL;
  // Endpoint helpers append paths with no separator of their own, so a missing final slash is
  // added here.
  if (!config.base_url.ends_with('/')) config.base_url += '/';
  config.stt_url = std::string("wss://") + MURMELO_STT_HOST + "/transcribe-websocket";
  return config;
}

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  // An empty value counts as unset, so a variable set to "" keeps the built-in value.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

ServiceConfig service_config(const EnvReader& env) {
  // An empty EnvReader (the default argument) falls back to the real process environment.
  const EnvReader read = env ? env : EnvReader(process_environment);
  ServiceConfig config = built_in_config();

  if (auto url = read("MURMELO_SERVICE_URL")) {
    std::optional<std::string> problem = address_problem(*url, "https", "http");
    // Endpoint paths are appended after the base, so a "?" or "#" in it would swallow them into
    // the query or fragment.
    if (!problem && url->find_first_of("?#") != std::string::npos) {
      problem = "a base address takes no query or fragment";
    }
    if (problem) {
      config.problems.push_back("MURMELO_SERVICE_URL is ignored: " + *problem + ".");
    } else {
      config.base_url = *url;
      if (!config.base_url.ends_with('/')) config.base_url += '/';
    }
  }
  if (auto url = read("MURMELO_STT_URL")) {
    if (auto problem = address_problem(*url, "wss", "ws")) {
      config.problems.push_back("MURMELO_STT_URL is ignored: " + *problem + ".");
    } else {
      config.stt_url = *url;
    }
  }
  if (auto file = read("MURMELO_CA_FILE")) config.ca_file = *file;
  return config;
}

}  // namespace murmelo::api
