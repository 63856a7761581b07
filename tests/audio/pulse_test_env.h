#pragma once

// The sound server of the test desktop (scripts/test-env.sh): a null sink "speakers" (default
// output), a null sink "micfeed" and the source "virtmic" (default input, "VirtualMic") that
// records whatever is played into micfeed. Tests that need it skip without it, and fail without
// it when MURMELO_TEST_ENV=1 promises it.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/shell_command.h"
#include "support/test_environment.h"

namespace murmelo::testing::pulse_env {

using Output = murmelo::testing::CommandOutput;

inline Output run(const std::string& command) {
  return murmelo::testing::run_command(command + " 2>&1");
}

inline bool promised() {
  return in_test_environment();
}

// The test desktop's sound server answers and has its virtual devices.
inline bool ready() {
  if (std::getenv("PULSE_SERVER") == nullptr) return false;
  const Output sources = run("pactl list short sources");
  const Output sinks = run("pactl list short sinks");
  return sources.ok && sinks.ok && sources.text.find("virtmic") != std::string::npos &&
         sinks.text.find("micfeed") != std::string::npos &&
         sinks.text.find("speakers") != std::string::npos;
}

// "yes", "no", or what pactl said.
inline std::string sink_mute(const std::string& sink) {
  const Output out = run("pactl get-sink-mute " + sink);
  if (out.text.find("Mute: yes") != std::string::npos) return "yes";
  if (out.text.find("Mute: no") != std::string::npos) return "no";
  return out.text;
}

inline void set_sink_mute(const std::string& sink, bool muted) {
  run("pactl set-sink-mute " + sink + (muted ? " 1" : " 0"));
}

// The server's index of a source, or -1.
inline long source_index(const std::string& name) {
  std::istringstream lines(run("pactl list short sources").text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    long index = -1;
    std::string source;
    fields >> index >> source;
    if (source == name) return index;
  }
  return -1;
}

// Recording streams connected to a source.
inline int streams_on_source(const std::string& name) {
  const long index = source_index(name);
  std::istringstream lines(run("pactl list short source-outputs").text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    long output = -1, source = -2;
    fields >> output >> source;
    if (source == index) ++count;
  }
  return count;
}

// Plays a sine wave into a sink (blocks until played).
inline bool play_sine(const std::string& sink, double seconds, int hz = 440, double volume = 0.5) {
  std::ostringstream command;
  command << "sox -V1 -n -r 48000 -c 2 -b 16 -e signed-integer -t wav - synth " << seconds
          << " sine " << hz << " vol " << volume << " | paplay -d " << sink;
  return run(command.str()).ok;
}

// Speaks into the virtual microphone (blocks until spoken).
inline bool speak(const std::string& text) {
  return run("espeak-ng --stdout '" + text + "' | paplay -d micfeed").ok;
}

}  // namespace murmelo::testing::pulse_env

// First statement of a test (or SetUp) that needs the test desktop's sound server.
#define MURMELO_REQUIRE_SOUND_SERVER()                                         \
  do {                                                                         \
    if (!::murmelo::testing::pulse_env::ready()) {                             \
      if (::murmelo::testing::pulse_env::promised()) {                         \
        FAIL() << "MURMELO_TEST_ENV=1 but the test sound server is missing";   \
      }                                                                        \
      GTEST_SKIP() << "no test sound server (run inside scripts/test-env.sh)"; \
    }                                                                          \
  } while (false)
