// The desktop program's decisions that need no window: where the indicator goes, what a page's
// call means, and the arguments.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/bridge_message.h"
#include "backend/command_line.h"
#include "backend/pill_placement.h"
#include "backend/pill_shape.h"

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

TEST(PillShape, TheReportedBoxWithinTheWindowOrNothing) {
  const std::vector<std::pair<std::string, std::optional<backend::PillBox>>> cases = {
      {"[8,4,134,36]", backend::PillBox{8, 4, 134, 36}},
      {"[0,0,150,44]", backend::PillBox{0, 0, 150, 44}},
      {"[8,4,143,36]", std::nullopt},  // wider than the window from there
      {"[-1,4,20,10]", std::nullopt},
      {"[8,4,0,36]", std::nullopt},
      {"[8,4,134.5,36]", std::nullopt},
      {"[8,4,134]", std::nullopt},
      {R"({"x":8})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [message, box] : cases) {
    EXPECT_EQ(backend::parse_pill_box(message), box) << message;
  }
}

TEST(PillShape, CapsuleRowsKeepTheMiddleWholeAndCutTheCorners) {
  // The rest capsule with its ring, and the active one.
  for (const backend::PillBox box :
       {backend::PillBox{51, 16, 48, 12}, backend::PillBox{8, 4, 134, 36}}) {
    const std::vector<backend::PillBox> rows = backend::capsule_rows(box);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(box.height));
    const int middle = box.height / 2;
    EXPECT_EQ(rows[middle], (backend::PillBox{box.x, box.y + middle, box.width, 1}));
    for (int i = 0; i < box.height; ++i) {
      const backend::PillBox& row = rows[i];
      const backend::PillBox& mirrored = rows[box.height - 1 - i];
      EXPECT_EQ(row.y, box.y + i);
      // Centred and the same upside down; narrower towards the top and bottom edges.
      EXPECT_EQ(row.x - box.x, box.x + box.width - (row.x + row.width));
      EXPECT_EQ(row.width, mirrored.width);
      if (i > 0 && i <= middle) {
        EXPECT_GE(row.width, rows[i - 1].width);
      }
    }
    // The corners are cut: the top row starts between a quarter and a half of the height in.
    EXPECT_GT(rows.front().x, box.x + box.height / 4);
    EXPECT_LT(rows.front().x, box.x + box.height / 2);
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
