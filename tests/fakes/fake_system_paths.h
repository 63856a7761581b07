#pragma once

// SystemPaths with values the test chooses.

#include "platform/system_paths.h"

namespace murmelo::testing {

class FakeSystemPaths final : public platform::SystemPaths {
 public:
  // An empty data root reads as "could not be resolved".
  std::filesystem::path data_root;
  std::filesystem::path exe_dir = "/opt/murmelo";
  std::string host = "test-host";
  std::filesystem::path run_dir;

  Result<std::filesystem::path> user_data_root() override {
    if (data_root.empty()) return fail("no data folder on this test system");
    return data_root;
  }
  std::filesystem::path executable_dir() override { return exe_dir; }
  std::string host_name() override { return host; }
  std::filesystem::path runtime_dir() override { return run_dir; }
};

}  // namespace murmelo::testing
