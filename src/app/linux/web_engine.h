#pragma once

// The one web engine behind both windows: a single context, a single web process for all pages,
// tuned for a few small local pages rather than for browsing.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace murmelo::app {

enum class Automation { kOff, kAllowed };

// Environment the engine reads once; call before any thread starts and before the first view.
void prepare_web_engine_environment();

class WebEngine {
 public:
  WebEngine(WebKitUserContentManager* content_manager, Automation automation);
  ~WebEngine();
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

  // The main window's view. Every later view shares its web process.
  WebKitWebView* create_main_view();
  // The indicator's view, in the main view's web process with the same bridge.
  WebKitWebView* create_indicator_view(WebKitWebView* main_view);

 private:
  static void on_automation_started(WebKitWebContext*, void* session, void* self);
  static WebKitWebView* on_automation_view_wanted(void* session, void* self);

  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  Automation automation_;
  WebKitWebView* main_view_ = nullptr;
};

}  // namespace murmelo::app
