#pragma once

// Data folder, executable folder and host name on Linux, following the XDG base directories.

#include "platform/system_paths.h"

namespace murmelo::platform {

class LinuxSystemPaths final : public SystemPaths {
 public:
  // $XDG_DATA_HOME when it is an absolute path, otherwise ~/.local/share (the home folder from
  // $HOME, or from the user's passwd entry when $HOME is unset or empty).
  Result<std::filesystem::path> user_data_root() override;
  std::filesystem::path executable_dir() override;
  std::string host_name() override;
  // $XDG_RUNTIME_DIR when it is an absolute path, otherwise none.
  std::filesystem::path runtime_dir() override;
};

}  // namespace murmelo::platform
