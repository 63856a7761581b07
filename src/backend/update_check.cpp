/*
 * Adapts update::Updater to the UpdateCheck interface. make_update_check fills an UpdaterConfig
 * with this build's version, platform key and public key. SelfUpdateCheck owns the Updater built
 * from that config and forwards each check to it, together with its stop token.
 */
#include "backend/update_check.h"

#include "backend/app_info.h"
#include "update/install.h"
#include "update/manifest.h"

namespace murmelo::backend {
namespace {

class SelfUpdateCheck final : public UpdateCheck {
 public:
  SelfUpdateCheck(api::ServiceClient& client, update::UpdaterConfig config,
                  update::UpdaterActions actions)
      : updater_(client, std::move(config), std::move(actions)) {}

  // The Updater's return value is discarded, so whatever a check reports reaches the program only
  // through the actions it was given.
  void check_for_update(update::CheckKind kind, std::stop_token stop) override {
    (void)updater_.check_for_update(kind, std::move(stop));
  }

 private:
  update::Updater updater_;
};

}  // namespace

std::shared_ptr<UpdateCheck> make_update_check(api::ServiceClient& client,
                                               const std::filesystem::path& executable_dir,
                                               update::UpdaterActions actions) {
  update::UpdaterConfig config;
  config.current_version = version();
  config.platform_key = update::kPlatformKey;
  config.public_key = update_public_key();
  // Only a self-updating copy gets program_dir; for any other copy it keeps its default value.
  if (update::updates_itself(executable_dir)) config.program_dir = executable_dir;
  return std::make_shared<SelfUpdateCheck>(client, std::move(config), std::move(actions));
}

}  // namespace murmelo::backend
