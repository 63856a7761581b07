#pragma once

// The commands that belong to the backend itself: the state a page loads with, saving the settings
// page, asking whether a shortcut is free, pausing the shortcuts while one is recorded, and opening
// the service's pages in the browser.

#include <filesystem>
#include <stop_token>
#include <string>

#include "api/service_client.h"
#include "backend/shortcut_road.h"
#include "base/guarded.h"
#include "base/json.h"
#include "dictation/shortcuts.h"
#include "platform/global_shortcuts.h"
#include "platform/launch_at_login.h"
#include "platform/system_paths.h"
#include "platform/url_opener.h"
#include "store/settings.h"

namespace murmelo::backend {

inline constexpr const char* kOnlyServicePages = "Only Quorvane pages can be opened.";

// `get_state`: {signedIn, settings, online, version, installerLanguage, os, translateTargets,
// shortcutRoad}, translateTargets the languages translations go into as [{code, name}] in menu
// order, shortcutRoad what shortcut_road_state says of `road`. Signed in, it asks
// the service about the account; `online` is false only when the service could not be reached
// (any answer below 500, a refusal included, counts as online). Never fails.
json get_state(api::ServiceClient& client, const Guarded<store::Settings>& settings,
               platform::SystemPaths& paths, const ShortcutRoad& road, std::stop_token stop = {});

// `save_settings`: when a shortcut changed, registers the new ones (or the old ones again, failing
// with the registration's text); switches launch at login only when that setting changed (its
// failure is ignored); then saves. Null, or the text of what failed.
JsonResult save_settings(Guarded<store::Settings>& settings, const std::filesystem::path& data_dir,
                         dictation::Shortcuts& shortcuts, platform::LaunchAtLogin& launch_at_login,
                         store::Settings next);

// `check_shortcut`: whether `shortcut` could be registered now, asked of the facility without
// disturbing what it holds (a combination the program holds already is its own, so it can be
// had). Null, or the text of why not: the string does not parse, or the facility would refuse it.
JsonResult check_shortcut(platform::GlobalShortcuts& facility, const std::string& shortcut);

// `pause_shortcuts`: with `paused`, lets go of the program's key grabs while a shortcut field of
// the pages records, so the keys pressed reach the window; without, registers the saved shortcuts
// again (null, or the registration's text). Only on X11: where the desktop binds the shortcuts
// (its portal or its key bindings), letting go would mean binding them anew, so nothing is done.
JsonResult pause_shortcuts(dictation::Shortcuts& shortcuts,
                           const Guarded<store::Settings>& settings, const ShortcutRoad& road,
                           bool paused);

// `open_url`: opens a page of the service's web site over https in the browser; any other address
// fails with kOnlyServicePages and nothing is opened.
JsonResult open_url(const api::ServiceConfig& config, platform::UrlOpener& urls,
                    const std::string& url);

}  // namespace murmelo::backend
