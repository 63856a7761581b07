// Temporary stand-ins until the system adapters land.

#include "platform/url_opener.h"

namespace murmelo::platform {

std::unique_ptr<UrlOpener> make_url_opener() { return nullptr; }

}  // namespace murmelo::platform
