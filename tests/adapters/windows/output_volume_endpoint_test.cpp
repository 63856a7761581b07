// The mute switch of the default output through its endpoint volume, under wine.
#include "adapters/windows/output_volume_endpoint.h"

#include <gtest/gtest.h>

#include <memory>

#include "adapters/windows/linux_command.h"
#include "platform/output_volume.h"

namespace murmelo::platform {
namespace {

class EndpointMute : public ::testing::Test {
 protected:
  void SetUp() override {
    MURMELO_REQUIRE_LINUX_SOUND_SERVER();
    volume = make_output_volume();
    ASSERT_TRUE(volume);
  }
  void TearDown() override {
    if (volume) {
      EXPECT_TRUE(volume->set_muted(false).ok());
    }
  }

  std::shared_ptr<OutputVolume> volume;
};

TEST_F(EndpointMute, MutesAndUnmutesTheDefaultOutput) {
  ASSERT_EQ(volume->is_muted(), false);
  ASSERT_TRUE(volume->set_muted(true).ok());
  EXPECT_EQ(volume->is_muted(), true);
  ASSERT_TRUE(volume->set_muted(false).ok());
  EXPECT_EQ(volume->is_muted(), false);
  // Wine 8 keeps the flag inside its own endpoint volume object and never hands it to PulseAudio
  // (`pactl get-sink-mute` stays "no"), so the switch is read back through the endpoint here.
}

}  // namespace
}  // namespace murmelo::platform
