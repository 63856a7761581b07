#pragma once

// Opening web addresses in the user's default browser through the shell.

#include <optional>
#include <string>

#include "platform/url_opener.h"

namespace murmelo::platform {

class ShellUrlOpener final : public UrlOpener {
 public:
  // Only http and https addresses: the shell opens anything else it is given too (a program, a
  // document, another protocol's handler).
  Status open(const std::string& url) override;
};

// The address as the browser's command line may take it: the characters a URL never holds as they
// are (spaces, quotes, angle brackets, control characters) percent-encoded, so that none of them
// can end the argument the shell puts the address in. Nothing for an address that is not http or
// https.
std::optional<std::string> browser_safe_address(const std::string& url);

}  // namespace murmelo::platform
