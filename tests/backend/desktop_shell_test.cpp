// The desktop program's decisions that need no window: where the indicator goes, what a page's
// call means, and the arguments.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/bridge_message.h"
#include "backend/command_line.h"
#include "backend/pill_placement.h"

namespace murmelo {
namespace {

TEST(PillPlacement, BottomCentreOfTheWholeMonitorInLogicalPixels) {
  struct Case {
    backend::MonitorArea monitor;  // physical pixels and scale
    double x, y;                   // logical
  };
  const std::vector<Case> cases = {
      {{0, 0, 1280, 800, 1}, 565, 686},
      // A second monitor to the right, at twice the density.
      {{2560, 0, 3840, 2160, 2}, 1280 + 885, 1080 - 114},
      // A fractional scale and a monitor above the first.
      {{0, -1200, 1920, 1200, 1.5}, 565, -800 + 800 - 114},
      // An odd width leaves half a pixel.
      {{0, 0, 1365, 768, 1}, 607.5, 654},
  };
  for (const auto& c : cases) {
    const auto at = backend::pill_position(c.monitor);
    EXPECT_DOUBLE_EQ(at.x, c.x) << c.monitor.x << "," << c.monitor.width << " @" << c.monitor.scale;
    EXPECT_DOUBLE_EQ(at.y, c.y) << c.monitor.y << "," << c.monitor.height << " @"
                                << c.monitor.scale;
  }
}

TEST(CommandLine, HiddenAndAutomationAnywhereOtherArgumentsIgnored) {
  EXPECT_FALSE(backend::parse_command_line({}).hidden);
  EXPECT_TRUE(backend::parse_command_line({"--x", "--hidden"}).hidden);
  EXPECT_FALSE(backend::parse_command_line({"--hidden=1", "hidden"}).hidden);
  EXPECT_TRUE(backend::parse_command_line({"--automation"}).automation);
  EXPECT_FALSE(backend::parse_command_line({"--hidden"}).automation);
}

TEST(BridgeMessage, DecodesCallsAndRefusesMalformedOnes) {
  auto call = backend::decode_invocation(R"({"command":"history","args":{"query":"x"}})");
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->command, "history");
  EXPECT_EQ(call->args, json({{"query", "x"}}));

  auto bare = backend::decode_invocation(R"({"command":"groups"})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->args, json::object());
  EXPECT_TRUE(backend::decode_invocation(R"({"command":"groups","args":null})").ok());

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"not json", "The call is not a JSON object."},
      {"[1,2]", "The call is not a JSON object."},
      {R"({"args":{}})", "The call names no command."},
      {R"({"command":""})", "The call names no command."},
      {R"({"command":7})", "The call names no command."},
      {R"({"command":"history","args":[1]})", "The arguments of a command must be an object."},
      {R"({"command":"history","args":"q"})", "The arguments of a command must be an object."},
  };
  for (const auto& [message, error] : refused) {
    auto decoded = backend::decode_invocation(message);
    ASSERT_FALSE(decoded.ok()) << message;
    EXPECT_EQ(decoded.error(), error) << message;
  }
}

TEST(BridgeMessage, EncodesResultsAndErrorTexts) {
  EXPECT_EQ(backend::encode_reply(json(nullptr)), R"({"ok":true,"value":null})");
  EXPECT_EQ(backend::encode_reply(json{{"b", 1}, {"a", "é"}}),
            R"({"ok":true,"value":{"b":1,"a":"é"}})");
  EXPECT_EQ(backend::encode_reply(Result<json>(fail("offline"))),
            R"({"ok":false,"error":"offline"})");
  // Bytes that are not UTF-8 do not break the answer.
  EXPECT_EQ(backend::encode_reply(json(std::string("a\xff"))),
            "{\"ok\":true,\"value\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace murmelo
