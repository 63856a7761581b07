#pragma once

// The mute switch of the default output device.

#include <optional>

#include "base/result.h"

namespace murmelo::platform {

class OutputVolume {
 public:
  virtual ~OutputVolume() = default;
  // Whether the default output is muted; nothing when it cannot be read.
  virtual std::optional<bool> is_muted() = 0;
  virtual Status set_muted(bool muted) = 0;
};

}  // namespace murmelo::platform
