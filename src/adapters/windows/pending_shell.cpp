// Temporary stand-ins until the shell adapters land.
#include "platform/notifier.h"

namespace murmelo::platform {
std::unique_ptr<Notifier> make_notifier(std::string, std::string) { return nullptr; }
}  // namespace murmelo::platform
