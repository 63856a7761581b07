#include "update/updater.h"

#include <utility>

#include "update/install.h"
#include "update/manifest.h"
#include "update/signature.h"
#include "update/signed_release.h"
#include "update/version.h"

namespace murmelo::update {

std::string fill_in(std::string_view pattern, std::string_view value) {
  std::string text(pattern);
  if (const std::size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

Updater::Updater(api::ServiceClient& client, UpdaterConfig config, UpdaterActions actions)
    : client_(client), config_(std::move(config)), actions_(std::move(actions)) {}

void Updater::notify(const std::string& body) {
  actions_.notifier.notify("Murmelo", body);
}

UpdateOutcome Updater::check_for_update(CheckKind kind, std::stop_token stop) {
  const bool interactive = kind == CheckKind::kInteractive;
  const auto check_failed = [&] {
    if (stop.stop_requested()) return UpdateOutcome::kStopped;
    if (interactive) notify(kCheckFailed);
    return UpdateOutcome::kCheckFailed;
  };

  const auto body =
      client_.download(client_.config().update_manifest_url(), config_.manifest_limits, stop);
  if (!body.ok()) return check_failed();
  const Result<Manifest> manifest = parse_manifest(*body);
  if (!manifest.ok()) return check_failed();
  const std::optional<int> order = compare_versions(manifest->version, config_.current_version);
  if (!order) return check_failed();
  if (*order <= 0) {
    if (interactive) notify(kNoUpdate);
    return UpdateOutcome::kLatest;
  }
  // A newer version that is not built for this platform is no update we can install.
  const PlatformRelease* release = manifest->release_for(config_.platform_key);
  if (release == nullptr) return check_failed();

  if (!config_.program_dir) {
    if (interactive) notify(fill_in(kUpdateElsewhere, manifest->version));
    return UpdateOutcome::kAvailableElsewhere;
  }
  if (installing_.exchange(true)) return UpdateOutcome::kAlreadyInstalling;
  const UpdateOutcome outcome =
      install(manifest->version, release->url, release->signature, interactive, stop);
  if (outcome != UpdateOutcome::kRestarting) installing_ = false;
  return outcome;
}

// The manifest is not signed: only the signature's own word that the archive is `version`, newer
// than this copy and built for this platform lets it in. Otherwise an older signed archive under a
// newer version number would be installed, and again at every start.
bool Updater::signed_for_this_update(std::string_view trusted_comment,
                                     std::string_view version) const {
  const Result<SignedRelease> release = parse_release_comment(trusted_comment);
  if (!release.ok()) return false;
  const std::optional<int> order = compare_versions(release->version, config_.current_version);
  return release->version == version && release->platform == config_.platform_key && order &&
         *order > 0;
}

UpdateOutcome Updater::install(const std::string& version, const std::string& url,
                               const std::string& signature, bool interactive,
                               std::stop_token stop) {
  notify(fill_in(kInstalling, version));
  const auto failed = [&] {
    if (stop.stop_requested()) return UpdateOutcome::kStopped;
    if (interactive) notify(kInstallFailed);
    return UpdateOutcome::kInstallFailed;
  };

  const Result<PublicKey> key = read_public_key(config_.public_key);
  if (!key.ok()) return failed();
  const Result<std::string> signature_file = decode_base64(signature);
  if (!signature_file.ok()) return failed();
  const auto archive = client_.download(url, config_.archive_limits, stop);
  if (!archive.ok()) return failed();
  // Nothing is unpacked before the signature holds, and before what it vouches for is this update.
  const Result<VerifiedSignature> verified = verify_signature(*key, *signature_file, *archive);
  if (!verified.ok() || !signed_for_this_update(verified->trusted_comment, version)) {
    return failed();
  }
  if (stop.stop_requested()) return UpdateOutcome::kStopped;
  const Result<std::filesystem::path> executable =
      install_archive(*archive, *config_.program_dir, config_.unpack_limits);
  if (!executable.ok()) return failed();

  if (actions_.restore_output) actions_.restore_output();
  actions_.restart(*executable);
  return UpdateOutcome::kRestarting;
}

}  // namespace murmelo::update
