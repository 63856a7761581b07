/*
 * Starts the service and fronts it: LocalService keeps its options, a Backend and the Server in
 * one heap-held Impl, and every scripting, device and session member passes straight to the
 * backend, while base_url and port ask the server. start builds the Impl first so the server can
 * refer to the Impl's options and backend, which stay put because the Impl is held by pointer. The
 * file also reads certificate and key files for TLS, and turns a release folder's manifest and
 * archive into a Release.
 */
#include "local_service.h"

#include <fstream>
#include <sstream>

#include "backend.h"
#include "server.h"

namespace murmelo::local_service {
namespace {

// Reads the whole file in binary mode, so archive bytes and PEM text arrive unchanged; it fails
// both when the file cannot be opened and when reading breaks partway.
Result<std::string> read_text_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("Cannot read " + file.string() + ".");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return fail("Cannot read " + file.string() + ".");
  return bytes.str();
}

}  // namespace

struct LocalService::Impl {
  explicit Impl(const Options& options) : options(options), backend(options) {}

  Options options;
  Backend backend;
  // Declared last: it refers to the backend and goes first.
  std::unique_ptr<Server> server;
};

Result<TlsConfig> TlsConfig::from_files(const std::filesystem::path& certificate,
                                        const std::filesystem::path& private_key) {
  std::string certificate_pem = MURMELO_TRY(read_text_file(certificate));
  std::string key_pem = MURMELO_TRY(read_text_file(private_key));
  return TlsConfig{std::move(certificate_pem), std::move(key_pem)};
}

// If Server::start fails, MURMELO_TRY returns its error at once and the Impl, backend included, is
// destroyed with the local pointer, so no LocalService is made.
Result<std::unique_ptr<LocalService>> LocalService::start(Options options) {
  auto impl = std::make_unique<Impl>(options);
  impl->server = MURMELO_TRY(Server::start(impl->options, impl->backend));
  return std::unique_ptr<LocalService>(new LocalService(std::move(impl)));
}

LocalService::LocalService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LocalService::~LocalService() = default;

std::string LocalService::base_url() const {
  return std::string(impl_->options.tls ? "https://" : "http://") + impl_->server->url_host() +
         ":" + std::to_string(impl_->server->port()) + "/";
}

std::uint16_t LocalService::port() const {
  return impl_->server->port();
}

void LocalService::queue_answer(std::string endpoint, Answer answer) {
  impl_->backend.queue_answer(std::move(endpoint), std::move(answer));
}

std::vector<HttpRequest> LocalService::requests() const {
  // The empty optional asks the backend for requests to every endpoint.
  return impl_->backend.requests({});
}

std::vector<HttpRequest> LocalService::requests(std::string_view endpoint) const {
  return impl_->backend.requests(endpoint);
}

std::optional<HttpRequest> LocalService::wait_for_request(std::string_view endpoint,
                                                          Millis timeout) {
  return impl_->backend.wait_for_request(endpoint, timeout);
}

void LocalService::clear_requests() {
  impl_->backend.clear_requests();
}

std::string LocalService::issue_token(std::string device_name) {
  return impl_->backend.issue_token(std::move(device_name));
}

void LocalService::revoke_token(const std::string& token) {
  impl_->backend.revoke_token(token);
}

bool LocalService::token_valid(const std::string& token) const {
  return impl_->backend.token_valid(token);
}

std::vector<Device> LocalService::devices() const {
  return impl_->backend.devices();
}

void LocalService::set_max_seconds(std::uint64_t seconds) {
  impl_->backend.set_max_seconds(seconds);
}

void LocalService::set_model(std::string model) {
  impl_->backend.set_model(std::move(model));
}

std::vector<IssuedSession> LocalService::sessions() const {
  return impl_->backend.sessions();
}

std::optional<IssuedSession> LocalService::session_for_key(std::string_view api_key) const {
  return impl_->backend.session_for_key(api_key);
}

void LocalService::publish_release(Release release) {
  impl_->backend.publish_release(std::move(release));
}

Result<Release> LocalService::read_release_dir(const std::filesystem::path& dir,
                                               const std::string& platform) {
  const std::string text = MURMELO_TRY(read_text_file(dir / "latest.json"));
  // With exceptions off, text that is not JSON yields a value that is not an object, so every
  // text_at below gives an empty text and the checks after it report the folder as unusable.
  const json manifest = json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Gives an empty text when the value is not an object, lacks the name, or holds something other
  // than a string there.
  const auto text_at = [](const json& object, const char* name) {
    const auto it = object.is_object() ? object.find(name) : object.end();
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Release release;
  release.version = text_at(manifest, "version");
  release.notes = text_at(manifest, "notes");
  release.platform = platform;
  // Stays null when the manifest has no entry for this platform, which again leaves url and
  // signature empty.
  json entry;
  if (manifest.is_object() && manifest.contains("platforms") && manifest["platforms"].is_object() &&
      manifest["platforms"].contains(platform)) {
    entry = manifest["platforms"][platform];
  }
  const std::string url = text_at(entry, "url");
  release.signature = text_at(entry, "signature");
  // The archive beside the manifest: the last part of its address.
  release.archive_name = url.substr(url.find_last_of('/') + 1);
  // These checks mean the archive name can hold no "/" and cannot begin with ".", so it names a
  // plain file inside dir and never "." or "..".
  if (release.version.empty() || release.signature.empty() || release.archive_name.empty() ||
      release.archive_name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                             "0123456789.-_") != std::string::npos ||
      release.archive_name.front() == '.') {
    return fail(dir.string() + "/latest.json has no usable release for " + platform + ".");
  }
  release.archive = MURMELO_TRY(read_text_file(dir / release.archive_name));
  return release;
}

void LocalService::add_websocket_route(std::string endpoint, WebSocketRoute route) {
  impl_->backend.add_websocket_route(std::move(endpoint), std::move(route));
}

}  // namespace murmelo::local_service
