#pragma once

// Where the Quorvane service and the recognition endpoint are. Both addresses are fixed when the
// program is built; for tests and local trials they can be replaced at run time:
//   MURMELO_SERVICE_URL  base address of the service (https, or http on a loopback host only)
//   MURMELO_STT_URL      address of the recognition endpoint (wss, or ws on a loopback host only)
//   MURMELO_CA_FILE      a PEM file of one more certificate authority to trust
// An override that breaks these rules is ignored, and the reason is kept for `murmeloctl doctor`.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo::api {

struct ServiceConfig {
  std::string base_url;  // ends with "/", e.g. "https://quorvane.example/"
  std::string stt_url;   // full address of the recognition endpoint, path included
  std::string ca_file;   // extra trusted authority (PEM); empty for the system's trust only
  std::vector<std::string> problems;  // overrides that were refused, and why

  // base + "api/dictation/" + endpoint
  std::string endpoint_url(std::string_view endpoint) const;
  // The service's web site: "https://", the host (and port) of the base address, and "/". A base
  // address over plain http (a local trial) does not make plain http pages openable.
  std::string web_prefix() const;
  std::string help_url() const { return base_url + "murmelo/help"; }
  // Where the service publishes the newest release of the program.
  std::string update_manifest_url() const { return base_url + "murmelo/latest.json"; }
  // The browser sign-in page. The code is used as it stands: start_signin only accepts codes made
  // of characters that need no escaping.
  std::string connect_url(std::string_view code, std::uint16_t port) const;
  // True when `url` begins with web_prefix(): the only addresses open_url may open.
  bool is_service_page(std::string_view url) const;
};

// The values fixed at build time.
ServiceConfig built_in_config();

// Reads one environment variable; returns nothing when it is unset or empty.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

// The EnvReader of the process's own environment; the one place that reads it for overrides.
std::optional<std::string> process_environment(const char* name);

// The built-in values with the run-time overrides applied (the process environment by default).
ServiceConfig service_config(const EnvReader& env = {});

}  // namespace murmelo::api
