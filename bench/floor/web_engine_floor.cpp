// The least a window with a web page costs on this machine: GTK, one window, one web view of the
// same engine set up as the program sets up its own (no accelerated compositing, the smallest
// cache), a one-line page. scripts/bench-desktop.sh starts it beside the program, so the
// program's start-up and memory can be read against what the engine alone takes.
// Prints "floor: window shown at N ms" and "floor: page loaded at N ms" (wall-clock ms) to
// standard error, then stays until it is ended.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

void report(const char* what) {
  g_printerr("floor: %s at %" G_GINT64_FORMAT " ms\n", what, g_get_real_time() / 1000);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 980, 680);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "map-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     report("window shown");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) report("page loaded");
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>Hello</p>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
