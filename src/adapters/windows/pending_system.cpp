// Temporary stand-ins until the system adapters land.

#include "platform/launch_at_login.h"
#include "platform/url_opener.h"

namespace murmelo::platform {

std::unique_ptr<LaunchAtLogin> make_launch_at_login(std::string, std::string) { return nullptr; }
std::unique_ptr<UrlOpener> make_url_opener() { return nullptr; }

}  // namespace murmelo::platform
