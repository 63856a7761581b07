#pragma once

// Audio devices over WASAPI in shared mode: capture endpoints, loopback of a render endpoint, and
// float tones on a render endpoint, each stream pumped by a thread of its own.

#include <windows.h>
// (after windows.h, which it needs)
#include <mmreg.h>

#include "base/result.h"
#include "platform/audio_devices.h"

namespace murmelo::platform::windows {

// The configuration a wave format describes (an extensible format by its sub-format and valid
// bits); formats outside SampleFormat fail with their description.
Result<StreamConfig> stream_config_of(const WAVEFORMATEX& format);

// The extensible wave format that carries `config`, with the mix format's speaker positions when
// the channel counts agree; fails for sample formats no wave format carries (unsigned beyond 8
// bits, signed 8-bit).
Result<WAVEFORMATEXTENSIBLE> wave_format_for(const StreamConfig& config, const WAVEFORMATEX& mix);

}  // namespace murmelo::platform::windows
