#pragma once

// The mute switch of the default output device.

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace murmelo::platform {

class OutputVolume {
 public:
  virtual ~OutputVolume() = default;
  // Whether the default output is muted; nothing when it cannot be read.
  virtual std::optional<bool> is_muted() = 0;
  virtual Status set_muted(bool muted) = 0;
};

// The output's volume through the sound server at `server` (empty: the session's own).
std::shared_ptr<OutputVolume> make_output_volume(const std::string& server = {});

}  // namespace murmelo::platform
