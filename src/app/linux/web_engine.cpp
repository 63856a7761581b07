#include "app/linux/web_engine.h"

#include <webkit2/webkit2.h>

#include "app/linux/page_assets.h"
#include "backend/app_info.h"

namespace murmelo::app {

namespace {

// Above this the web process frees caches; it is never killed for its size.
constexpr guint kWebProcessMemoryLimitMb = 160;
// How often the web process weighs itself against that limit. Each look reads its whole memory
// map and, above a third of the limit, frees caches and collects garbage: the engine's 30 s made
// that the web process's only work at rest. Our pages grow only while someone uses them.
constexpr gdouble kWebProcessMemoryPollSeconds = 300;

// Our pages are small and local: no WebGL, no back-forward cache, and no accelerated compositing
// (it costs tens of megabytes and nothing in the main window needs it; the indicator's window
// turns it on where a compositor blends it).
WebKitSettings* page_settings(bool developer_tools) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, developer_tools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  return settings;
}

// Pages never navigate away from the program or open windows; links to the web go through the
// `open_url` command.
gboolean keep_pages_home(WebKitWebView*, WebKitPolicyDecision* decision,
                         WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool ours = uri && g_str_has_prefix(uri, "murmelo://app/");
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !ours) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void guard_view(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(keep_pages_home), nullptr);
  // No context menu ("Reload", "Inspect Element") in a desktop program's window.
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
}

}  // namespace

void prepare_web_engine_environment() {
  // The engine's watch over the whole system's free memory reads /proc/meminfo every few seconds
  // for as long as the program runs, the one thing that woke this process at rest. The web
  // process still frees caches above its own limit.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
}

WebEngine::WebEngine(WebKitUserContentManager* content_manager, Automation automation)
    : content_manager_(content_manager), automation_(automation) {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMb);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kWebProcessMemoryPollSeconds);
  // Nothing is kept on disk: the pages' state lives in the backend.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                             "memory-pressure-settings", pressure, nullptr));
  g_object_unref(data);
  webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  serve_pages(context_);

  if (automation_ == Automation::kAllowed) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

WebEngine::~WebEngine() {
  g_object_unref(context_);
}

WebKitWebView* WebEngine::create_main_view() {
  WebKitSettings* settings = page_settings(automation_ == Automation::kAllowed);
  main_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "user-content-manager", content_manager_, "settings",
                                            settings, "is-controlled-by-automation",
                                            automation_ == Automation::kAllowed, nullptr));
  g_object_unref(settings);
  guard_view(main_view_);
  return main_view_;
}

WebKitWebView* WebEngine::create_indicator_view(WebKitWebView* main_view) {
  // It takes the main view's automation setting along with its process, not its bridge.
  WebKitSettings* settings = page_settings(automation_ == Automation::kAllowed);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", main_view,
                                            "user-content-manager", content_manager_, "settings",
                                            settings, nullptr));
  g_object_unref(settings);
  guard_view(view);
  return view;
}

void WebEngine::on_automation_started(WebKitWebContext*, void* session, void* self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "murmelo");
  webkit_automation_session_set_application_info(static_cast<WebKitAutomationSession*>(session),
                                                 info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view_wanted), self);
}

// A session asks for a browsing context to drive: it gets the program's own main page.
WebKitWebView* WebEngine::on_automation_view_wanted(void*, void* self) {
  return static_cast<WebEngine*>(self)->main_view_;
}

}  // namespace murmelo::app
