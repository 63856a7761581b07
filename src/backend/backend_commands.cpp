/*
 * Implements the backend's own page commands as free functions over the settings, shortcuts,
 * service client and platform facilities. get_state builds the JSON a page loads with and asks the
 * service only when a token exists. The others return null on success; any failing step ends the
 * command with that step's failure text.
 */
#include "backend/backend_commands.h"

#include <optional>
#include <string>

#include "api/account.h"
#include "backend/app_info.h"
#include "backend/installer_language.h"
#include "dictation/accelerator.h"
#include "dictation/translation_menu.h"

namespace murmelo::backend {
namespace {

json translate_targets() {
  json targets = json::array();
  for (const dictation::TranslationTarget& target : dictation::translation_targets()) {
    targets.push_back({{"code", std::string(target.code)}, {"name", std::string(target.name)}});
  }
  return targets;
}

}  // namespace

json get_state(api::ServiceClient& client, const Guarded<store::Settings>& settings,
               platform::SystemPaths& paths, const ShortcutRoad& road, std::stop_token stop) {
  // One copy feeds both settings and shortcutRoad, so both describe the same moment.
  const store::Settings copy = settings.copy();
  const std::optional<std::string> token = client.token();
  bool online = true;
  // Without a token the service is not asked and online stays true.
  if (token) {
    const api::ApiStatus check = api::account_check(client, *token, std::move(stop));
    online = check.ok() || !check.error().unreachable();
  }
  json state = json::object();
  state["signedIn"] = token.has_value();
  state["settings"] = store::settings_to_json(copy);
  state["online"] = online;
  state["version"] = version();
  state["installerLanguage"] = read_installer_language(paths.executable_dir());
  state["os"] = operating_system();
  state["translateTargets"] = translate_targets();
  state["shortcutRoad"] = shortcut_road_state(road, copy);
  return state;
}

JsonResult save_settings(Guarded<store::Settings>& settings, const std::filesystem::path& data_dir,
                         dictation::Shortcuts& shortcuts, platform::LaunchAtLogin& launch_at_login,
                         store::Settings next) {
  const store::Settings current = settings.copy();
  // Registration comes first: when it fails, launch at login and the saved file are left as they
  // were.
  MURMELO_TRY(shortcuts.reregister_for_save(current, next));
  // Compared against the copy taken before the save, not the settings as they may be now.
  if (next.launch_at_login != current.launch_at_login) {
    (void)(next.launch_at_login ? launch_at_login.enable() : launch_at_login.disable());
  }
  // Saving happens even when switching launch at login failed.
  MURMELO_TRY(store::save_settings(data_dir, settings, std::move(next)));
  return json(nullptr);
}

JsonResult check_shortcut(platform::GlobalShortcuts& facility, const std::string& shortcut) {
  // A string that does not parse ends here, before the facility is asked.
  const platform::KeyCombo combo = MURMELO_TRY(dictation::parse_accelerator(shortcut));
  MURMELO_TRY(facility.can_register(combo));
  return json(nullptr);
}

JsonResult pause_shortcuts(dictation::Shortcuts& shortcuts,
                           const Guarded<store::Settings>& settings, const ShortcutRoad& road,
                           bool paused) {
  // On other mechanisms both pausing and resuming do nothing and answer null.
  if (road.mechanism != platform::ShortcutMechanism::kX11Grab) return json(nullptr);
  if (paused) {
    shortcuts.pause();
  } else {
    // Resuming registers the shortcuts of the settings as saved at this moment.
    MURMELO_TRY(shortcuts.register_shortcuts(settings.copy()));
  }
  return json(nullptr);
}

JsonResult open_url(const api::ServiceConfig& config, platform::UrlOpener& urls,
                    const std::string& url) {
  // Checked before opening, so a refused address never reaches the browser.
  if (!config.is_service_page(url)) return fail(kOnlyServicePages);
  MURMELO_TRY(urls.open(url));
  return json(nullptr);
}

}  // namespace murmelo::backend
