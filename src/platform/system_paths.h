#pragma once

// Where the program keeps its data, where its executable lives, and what the computer is called.

#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"

namespace murmelo::platform {

class SystemPaths {
 public:
  virtual ~SystemPaths() = default;
  // The per-user folder for application data (the application identifier is appended by the
  // caller).
  virtual Result<std::filesystem::path> user_data_root() = 0;
  // The folder that holds the running executable (empty when unknown).
  virtual std::filesystem::path executable_dir() = 0;
  // The computer's own host name (empty when unknown).
  virtual std::string host_name() = 0;
  // The per-user folder for small files that live as long as the user's session (empty when there
  // is none).
  virtual std::filesystem::path runtime_dir() = 0;
};

// The folders of the system we run on.
std::unique_ptr<SystemPaths> make_system_paths();

}  // namespace murmelo::platform
