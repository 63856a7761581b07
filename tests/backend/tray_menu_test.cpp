/*
 * Checks the tray configuration that tray_config builds from four callbacks: its tooltip, four
 * enabled menu items in a fixed order, and that activation and each known item id run only their
 * own callback.
 */
#include "backend/tray_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmelo::backend {
namespace {

TEST(TrayMenu, OffersTheFourItemsAndRunsEachOnesActionOnly) {
  std::vector<std::string> ran;
  const platform::TrayConfig config = tray_config({
      [&] { ran.push_back("show_main_window"); },
      [&] { ran.push_back("open_help"); },
      [&] { ran.push_back("check_for_updates"); },
      [&] { ran.push_back("quit"); },
  });
  EXPECT_EQ(config.tooltip, "Murmelo — running");
  std::vector<std::string> items;
  for (const auto& item : config.menu) {
    EXPECT_TRUE(item.enabled);
    items.push_back(item.id + "=" + item.label);
  }
  EXPECT_EQ(items, (std::vector<std::string>{"show=Open Murmelo", "help=Help",
                                             "update=Check for updates", "quit=Quit Murmelo"}));

  // Activating the icon runs the same callback as the "show" item, which is why show_main_window
  // appears twice in the expected list.
  config.on_activate();
  // "main", "" and "Quit" match no item id, so they run nothing; the match is case-sensitive.
  for (const char* id : {"show", "help", "update", "quit", "main", "", "Quit"}) config.on_menu(id);
  EXPECT_EQ(ran, (std::vector<std::string>{"show_main_window", "show_main_window", "open_help",
                                           "check_for_updates", "quit"}));
}

}  // namespace
}  // namespace murmelo::backend
