#pragma once

// Whether a newer version of the program is published, and installing it.

#include <filesystem>
#include <memory>
#include <stop_token>

#include "update/updater.h"

namespace murmelo::backend {

class UpdateCheck {
 public:
  virtual ~UpdateCheck() = default;
  // One check, on a task of the runtime.
  virtual void check_for_update(update::CheckKind kind, std::stop_token stop) = 0;
};

// For a backend without notifications or a way to restart (tests): finds nothing, says nothing.
class NoUpdateCheck final : public UpdateCheck {
 public:
  void check_for_update(update::CheckKind /*kind*/, std::stop_token /*stop*/) override {}
};

// The program's own: this build's version, platform and key against the service's manifest. The
// copy in `executable_dir` replaces itself only when it is a self-updating copy; any other copy is
// told of a newer version and left to its package manager.
std::shared_ptr<UpdateCheck> make_update_check(api::ServiceClient& client,
                                               const std::filesystem::path& executable_dir,
                                               update::UpdaterActions actions);

}  // namespace murmelo::backend
