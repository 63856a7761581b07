// Temporary stand-ins until the system adapters land.
#include <cstdio>
#include <filesystem>
#include <io.h>
#include <process.h>

#include "platform/credential_store.h"
#include "platform/files.h"
#include "platform/launch_at_login.h"
#include "platform/process.h"
#include "platform/system_paths.h"
#include "platform/tcp_listener.h"
#include "platform/url_opener.h"

namespace murmelo::platform {

std::FILE* open_file(const std::filesystem::path& file, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(file.c_str(), wide_mode.c_str());
}
std::FILE* create_private_file(const std::filesystem::path& file) { return _wfopen(file.c_str(), L"wbx"); }
Status make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::create_directory(folder, error)) return fail("cannot make " + folder.string());
  return {};
}
void restrict_own_folder(const std::filesystem::path&) {}
Status sync_to_disk(std::FILE* file) {
  if (std::fflush(file) != 0 || _commit(_fileno(file)) != 0) return fail("sync failed");
  return {};
}
bool exchange_paths(const std::filesystem::path&, const std::filesystem::path&) { return false; }
Status replace_process(const std::filesystem::path&, const std::vector<std::string>&) {
  return fail("not yet");
}
long current_process_id() { return _getpid(); }
bool process_exists(long) { return false; }
std::unique_ptr<SystemPaths> make_system_paths() { return nullptr; }
std::unique_ptr<TcpListenerFactory> make_tcp_listener_factory() { return nullptr; }
std::unique_ptr<CredentialStore> make_credential_store() { return nullptr; }
CredentialStoreHealth check_credential_store() { return {}; }
std::unique_ptr<LaunchAtLogin> make_launch_at_login(std::string, std::string) { return nullptr; }
std::unique_ptr<UrlOpener> make_url_opener() { return nullptr; }

}  // namespace murmelo::platform
