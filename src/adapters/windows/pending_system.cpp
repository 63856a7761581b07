// Temporary stand-ins until the system adapters land.
#include <process.h>

#include "platform/credential_store.h"
#include "platform/launch_at_login.h"
#include "platform/process.h"
#include "platform/tcp_listener.h"
#include "platform/url_opener.h"

namespace murmelo::platform {

Status replace_process(const std::filesystem::path&, const std::vector<std::string>&) {
  return fail("not yet");
}
long current_process_id() { return _getpid(); }
bool process_exists(long) { return false; }
std::unique_ptr<TcpListenerFactory> make_tcp_listener_factory() { return nullptr; }
std::unique_ptr<CredentialStore> make_credential_store() { return nullptr; }
CredentialStoreHealth check_credential_store() { return {}; }
std::unique_ptr<LaunchAtLogin> make_launch_at_login(std::string, std::string) { return nullptr; }
std::unique_ptr<UrlOpener> make_url_opener() { return nullptr; }

}  // namespace murmelo::platform
