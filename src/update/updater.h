#pragma once

// One update check: read the service's manifest, and when it offers a newer version for this
// platform, download the archive, verify its signature (which must name that same version, newer
// than this copy, for this platform), install it over the running copy and restart into it. The
// user hears of it only through desktop notifications; a check the user did not ask for (the one at
// start-up) speaks only when it installs.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "api/service_client.h"
#include "platform/notifier.h"
#include "update/archive.h"

namespace murmelo::update {

inline constexpr const char* kCheckFailed = "Could not check for updates. Please try again later.";
inline constexpr const char* kNoUpdate = "You have the latest version.";
inline constexpr const char* kInstalling = "Installing update {}…";
inline constexpr const char* kInstallFailed =
    "The update could not be installed. Please try again later.";
// A copy that another installer looks after (the .deb, a build tree).
inline constexpr const char* kUpdateElsewhere =
    "Murmelo {} is available. Please update it with your package manager.";

struct UpdaterConfig {
  std::string current_version;
  std::string platform_key;
  std::string public_key;  // the base64 of the publisher's minisign public key file
  // The folder of a copy that updates itself; nothing for one another installer looks after.
  std::optional<std::filesystem::path> program_dir;
  api::DownloadLimits manifest_limits{1 << 20, Millis(30'000), Millis(15'000)};
  api::DownloadLimits archive_limits{256u << 20, Millis(600'000), Millis(30'000)};
  UnpackLimits unpack_limits;
};

struct UpdaterActions {
  platform::Notifier& notifier;
  // Gives the sound back if the program muted it.
  std::function<void()> restore_output;
  // Ends this process and starts `executable` with the same arguments; called from the check's
  // task, so it must hand the work to the main loop.
  std::function<void(const std::filesystem::path& executable)> restart;
};

enum class UpdateOutcome {
  kCheckFailed,
  kLatest,
  kAvailableElsewhere,
  kInstallFailed,
  kAlreadyInstalling,  // another check is installing this moment
  kRestarting,
  kStopped,
};

// Who hears of a check. kInteractive: the user asked (from the tray) and hears of every outcome.
// kSilent: the check at start-up, which speaks only when it installs an update.
enum class CheckKind { kSilent, kInteractive };

class Updater {
 public:
  Updater(api::ServiceClient& client, UpdaterConfig config, UpdaterActions actions);

  // Any number may run at once, each on its own thread; one install at a time.
  UpdateOutcome check_for_update(CheckKind kind, std::stop_token stop = {});

 private:
  void notify(const std::string& body);
  bool signed_for_this_update(std::string_view trusted_comment, std::string_view version) const;
  UpdateOutcome install(const std::string& version, const std::string& url,
                        const std::string& signature, bool interactive, std::stop_token stop);

  api::ServiceClient& client_;
  UpdaterConfig config_;
  UpdaterActions actions_;
  std::atomic<bool> installing_{false};
};

// "{}" in `pattern` replaced with `value`.
std::string fill_in(std::string_view pattern, std::string_view value);

}  // namespace murmelo::update
