#include "app/linux/app_windows.h"

#include <gdk/gdkx.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "backend/pill_placement.h"
#include "backend/pill_shape.h"
#include "backend/windows.h"

namespace murmelo::app {

namespace {

// A fresh server time lets the window manager hand over the focus: a remote activation carries
// no user event of ours to take a timestamp from.
guint32 focus_timestamp(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
  return GDK_CURRENT_TIME;
}

// An empty input shape makes every click fall through to the window below. It is set when the
// window is mapped, because showing the window for the first time replaces a shape set earlier;
// a layer surface takes it from the widget, whose shape GTK applies at each commit.
gboolean let_clicks_through(GtkWidget* window, GdkEvent*, gpointer) {
  cairo_region_t* nothing = cairo_region_create();
  if (gtk_layer_is_layer_window(GTK_WINDOW(window))) {
    gtk_widget_input_shape_combine_region(window, nothing);
  } else {
    gdk_window_input_shape_combine_region(gtk_widget_get_window(window), nothing, 0, 0);
  }
  cairo_region_destroy(nothing);
  return FALSE;
}

// Without a compositor nothing blends the window's transparent pixels with the desktop: they show
// black. There the window is cut to the capsule the page last reported drawing, and the page drops
// what needs room outside it (its shadow, its growth animation). Before the first report nothing
// of the window shows. A layer surface always has a compositor.
constexpr const char* kOutlineHandler = "murmeloIndicator";
constexpr const char* kOutlineKey = "murmelo-pill-outline";

struct PillOutline {
  std::optional<backend::PillBox> box;
};

bool needs_cut(GtkWidget* window) {
  return !gtk_layer_is_layer_window(GTK_WINDOW(window)) &&
         !gdk_screen_is_composited(gtk_widget_get_screen(window));
}

void apply_outline(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window || gtk_layer_is_layer_window(GTK_WINDOW(window))) return;
  if (!needs_cut(window)) {
    gdk_window_shape_combine_region(gdk_window, nullptr, 0, 0);
    return;
  }
  const auto* outline = static_cast<PillOutline*>(g_object_get_data(G_OBJECT(window), kOutlineKey));
  cairo_region_t* region = cairo_region_create();
  if (outline && outline->box) {
    for (const backend::PillBox& row : backend::capsule_rows(*outline->box)) {
      const cairo_rectangle_int_t rectangle{row.x, row.y, row.width, row.height};
      cairo_region_union_rectangle(region, &rectangle);
    }
  }
  gdk_window_shape_combine_region(gdk_window, region, 0, 0);
  cairo_region_destroy(region);
}

void tell_page_whether_cut(GtkWidget* window, WebKitWebView* view) {
  const char* script = needs_cut(window)
                           ? "window.__murmeloOpaque && window.__murmeloOpaque(true)"
                           : "window.__murmeloOpaque && window.__murmeloOpaque(false)";
  webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void on_outline_reported(WebKitUserContentManager*, WebKitJavascriptResult* result,
                         gpointer window) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::optional<backend::PillBox> box = backend::parse_pill_box(text ? text : "");
  g_free(text);
  if (!box) return;
  auto* outline = static_cast<PillOutline*>(g_object_get_data(G_OBJECT(window), kOutlineKey));
  if (!outline || outline->box == box) return;
  outline->box = box;
  apply_outline(GTK_WIDGET(window));
}

// Where a compositor blends the window, the engine must composite the page itself: drawn on its
// own, each frame of the transparent page goes over the last one and leaves a trail of every
// earlier capsule. Where the window is cut to the capsule the cut hides that trail (the page is
// opaque there and redrawn whole after each change), and the engine's compositing is left off: it
// costs the web process tens of megabytes and the start-up its graphics stack.
void choose_compositing(GtkWidget* window, WebKitWebView* view) {
  const WebKitHardwareAccelerationPolicy wanted = needs_cut(window)
                                                      ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                                      : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (webkit_settings_get_hardware_acceleration_policy(settings) != wanted) {
    webkit_settings_set_hardware_acceleration_policy(settings, wanted);
  }
}

// The window keeps what it last showed where nothing draws over it, such as the frames of the
// larger capsule outside the cut one; once a compositor shows the whole window they would be seen
// until the engine's first composited frame. Cleared before the page is drawn over it.
gboolean clear_before_page_draws(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

void on_composited_changed(GdkScreen*, gpointer view) {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  choose_compositing(window, WEBKIT_WEB_VIEW(view));
  gtk_widget_queue_draw(window);
  apply_outline(window);
  tell_page_whether_cut(window, WEBKIT_WEB_VIEW(view));
}

void on_pill_page_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) {
    tell_page_whether_cut(gtk_widget_get_toplevel(GTK_WIDGET(view)), view);
  }
}

gboolean on_pill_mapped(GtkWidget* window, GdkEvent* event, gpointer data) {
  apply_outline(window);
  return let_clicks_through(window, event, data);
}

void follow_page_outline(GtkWidget* window, WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(window), kOutlineKey, new PillOutline{},
                         [](gpointer data) { delete static_cast<PillOutline*>(data); });
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler(manager, kOutlineHandler);
  g_signal_connect_object(manager, "script-message-received::murmeloIndicator",
                          G_CALLBACK(on_outline_reported), window, GConnectFlags(0));
  g_signal_connect_object(gtk_widget_get_screen(window), "composited-changed",
                          G_CALLBACK(on_composited_changed), view, GConnectFlags(0));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_pill_page_loaded), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_pill_mapped), nullptr);
  choose_compositing(window, view);
}

// On a Wayland compositor with layer shell (wlroots, KWin) the indicator is an overlay above every
// window, which never takes the keyboard; elsewhere a plain window asked to stay on top.
void make_overlay_where_possible(GtkWindow* pill) {
  if (!gtk_layer_is_supported()) return;
  gtk_layer_init_for_window(pill);
  gtk_layer_set_namespace(pill, "murmelo-indicator");
  gtk_layer_set_layer(pill, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_anchor(pill, GTK_LAYER_SHELL_EDGE_BOTTOM, TRUE);
  gtk_layer_set_keyboard_mode(pill, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  gtk_layer_set_exclusive_zone(pill, -1);
}

}  // namespace

GtkWidget* create_main_window(GtkApplication* app, WebKitWebView* view) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), backend::kMainWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), backend::kMainWindowWidth,
                              backend::kMainWindowHeight);
  GdkGeometry limits{};
  limits.min_width = backend::kMainWindowMinWidth;
  limits.min_height = backend::kMainWindowMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  return window;
}

void show_main_window(GtkWidget* window) {
  gtk_widget_show(window);
  gtk_window_deiconify(GTK_WINDOW(window));
  gtk_window_present_with_time(GTK_WINDOW(window), focus_timestamp(window));
}

GtkWidget* create_pill_window(GtkApplication* app, WebKitWebView* view) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_application(GTK_WINDOW(window), app);
  GtkWindow* pill = GTK_WINDOW(window);
  gtk_window_set_title(pill, "Murmelo indicator");
  gtk_window_set_decorated(pill, FALSE);
  gtk_window_set_resizable(pill, FALSE);
  gtk_window_set_keep_above(pill, TRUE);
  gtk_window_set_skip_taskbar_hint(pill, TRUE);
  gtk_window_set_skip_pager_hint(pill, TRUE);
  gtk_window_set_accept_focus(pill, FALSE);
  gtk_window_set_focus_on_map(pill, FALSE);
  gtk_window_set_type_hint(pill, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_widget_set_size_request(window, backend::kPillWidth, backend::kPillHeight);
  gtk_window_set_default_size(pill, backend::kPillWidth, backend::kPillHeight);
  make_overlay_where_possible(pill);

  // Transparent where the page draws nothing (with a compositing desktop).
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
    gtk_widget_set_visual(window, rgba);
  }
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(clear_before_page_draws), nullptr);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  follow_page_outline(window, view);
  return window;
}

void place_and_show_pill(GtkWidget* window) {
  gtk_widget_realize(window);
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(window));
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (monitor) {
    // GDK gives the monitor in logical pixels; the placement works from physical ones.
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const backend::LogicalPoint at =
        backend::pill_position({area.x * scale, area.y * scale, area.width * scale,
                                area.height * scale, static_cast<double>(scale)});
    if (gtk_layer_is_layer_window(GTK_WINDOW(window))) {
      // Centred by its bottom anchor; the same distance from the bottom as elsewhere.
      const int bottom =
          area.y + area.height - (static_cast<int>(std::lround(at.y)) + backend::kPillHeight);
      gtk_layer_set_margin(GTK_WINDOW(window), GTK_LAYER_SHELL_EDGE_BOTTOM, std::max(bottom, 0));
    } else {
      gtk_window_move(GTK_WINDOW(window), static_cast<int>(std::lround(at.x)),
                      static_cast<int>(std::lround(at.y)));
    }
  }
  gtk_widget_show(window);
}

}  // namespace murmelo::app
