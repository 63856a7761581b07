// The address overrides from the environment: MURMELO_SERVICE_URL, MURMELO_STT_URL and
// MURMELO_CA_FILE, one per line of the input. An accepted override must be an address the checks
// accept, and the refusals reach `murmeloctl doctor` as JSON.

#include "api/service_config.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/address.h"
#include "fuzz_check.h"

using namespace murmelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Environment values end at the first NUL.
  input = input.substr(0, input.find('\0'));
  std::vector<std::string> lines;
  while (lines.size() < 3) {
    const std::size_t end = std::min(input.find('\n'), input.size());
    lines.emplace_back(input.substr(0, end));
    input.remove_prefix(std::min(end + 1, input.size()));
  }

  const api::EnvReader env = [&](const char* name) -> std::optional<std::string> {
    const std::string_view key = name;
    const std::string& value = key == "MURMELO_SERVICE_URL" ? lines[0]
                               : key == "MURMELO_STT_URL"   ? lines[1]
                               : key == "MURMELO_CA_FILE"   ? lines[2]
                                                            : std::string();
    if (value.empty()) return std::nullopt;
    return value;
  };
  const api::ServiceConfig config = api::service_config(env);
  const api::ServiceConfig built_in = api::built_in_config();

  FUZZ_CHECK(config.base_url.ends_with('/'));
  if (config.base_url != built_in.base_url) {
    FUZZ_CHECK(!address_problem(config.base_url, "https", "http"));
    FUZZ_CHECK(config.base_url.find_first_of("?#") == std::string::npos);
    // Only pages over https may be opened in the browser.
    FUZZ_CHECK(config.is_service_page(config.help_url()) ==
               config.base_url.starts_with("https://"));
  }
  if (config.stt_url != built_in.stt_url) {
    FUZZ_CHECK(!address_problem(config.stt_url, "wss", "ws"));
  }
  fuzz::expect_json_writable(json(config.problems));
  fuzz::expect_json_writable(json{{"service", config.base_url}, {"stt", config.stt_url}});
  return 0;
}
