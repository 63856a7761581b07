#pragma once

// Opens addresses in the user's default browser with xdg-open, started directly with the address as
// its one argument (never through a shell).

#include "platform/url_opener.h"

namespace murmelo::platform {

class XdgUrlOpener final : public UrlOpener {
 public:
  Status open(const std::string& url) override;
};

}  // namespace murmelo::platform
