// Checks that the headless desktop of scripts/test-env.sh is really there, so that an integration
// test failing inside it points at the program and not at a half-started environment. Outside it
// (MURMELO_TEST_ENV unset) there is nothing to check.
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/shell_command.h"

namespace {

using murmelo::testing::CommandOutput;

CommandOutput run_command(const std::string& command) {
  return murmelo::testing::run_command(command + " 2>&1");
}

class TestEnvironment : public testing::Test {
 protected:
  void SetUp() override {
    if (!murmelo::testing::in_test_environment()) {
      GTEST_SKIP() << "only meaningful inside scripts/test-env.sh";
    }
  }
};

TEST_F(TestEnvironment, KeepsEveryStateFolderOutOfTheRealHome) {
  const char* scratch = std::getenv("MURMELO_TEST_ENV_DIR");
  ASSERT_NE(scratch, nullptr);
  const std::string prefix = std::string(scratch) + "/";
  for (const char* name : {"HOME", "TMPDIR", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                           "XDG_CACHE_HOME"}) {
    const char* value = std::getenv(name);
    ASSERT_NE(value, nullptr) << name;
    EXPECT_EQ(std::string(value).rfind(prefix, 0), 0u) << name << "=" << value;
  }
}

struct FacilityCheck {
  const char* facility;
  const char* variable;  // must be set for the facility to be found at all
  const char* command;
  std::vector<std::string> expected;  // each must appear in the command's output
};

TEST_F(TestEnvironment, EveryFacilityAnswers) {
  const std::vector<FacilityCheck> checks = {
      {"display", "DISPLAY", "xdotool getdisplaygeometry", {"1280 800"}},
      {"window manager", "DISPLAY", "xdotool search --class openbox", {}},
      {"sound server",
       "PULSE_SERVER",
       "pactl info",
       {"Default Sink: speakers", "Default Source: virtmic"}},
      {"virtual microphone",
       "PULSE_SERVER",
       "pactl list short sources",
       {"virtmic", "micfeed.monitor"}},
      {"session bus",
       "DBUS_SESSION_BUS_ADDRESS",
       "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
       "org.freedesktop.DBus.ListNames",
       {"\"org.freedesktop.secrets\"", "\"org.freedesktop.Notifications\""}},
      // A locked default collection reads as empty, which would pass for "signed out".
      {"unlocked keyring",
       "DBUS_SESSION_BUS_ADDRESS",
       "dbus-send --session --print-reply --dest=org.freedesktop.secrets "
       "/org/freedesktop/secrets/aliases/default org.freedesktop.DBus.Properties.Get "
       "string:org.freedesktop.Secret.Collection string:Locked",
       {"boolean false"}},
      {"notification daemon",
       "DBUS_SESSION_BUS_ADDRESS",
       "dbus-send --session --print-reply --dest=org.freedesktop.Notifications "
       "/org/freedesktop/Notifications org.freedesktop.Notifications.GetServerInformation",
       {"method return"}},
  };
  for (const auto& check : checks) {
    SCOPED_TRACE(check.facility);
    if (std::getenv(check.variable) == nullptr) {
      ADD_FAILURE() << check.variable << " is not set";
      continue;
    }
    const CommandOutput output = run_command(check.command);
    EXPECT_TRUE(output.ok) << check.command << "\n" << output.text;
    for (const auto& text : check.expected) {
      EXPECT_NE(output.text.find(text), std::string::npos)
          << "\"" << text << "\" missing from " << check.command << ":\n"
          << output.text;
    }
  }
}

}  // namespace
