#pragma once

// The program's two windows: `main`, an ordinary framed window, and `pill`, the recording indicator
// that floats above everything, never takes the focus and lets clicks through.

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace murmelo::app {

// Created hidden; closing it is the caller's to intercept (delete-event).
GtkWidget* create_main_window(GtkApplication* app, WebKitWebView* view);

// Show, restore if minimised, give the keyboard focus, in that order.
void show_main_window(GtkWidget* window);

// Created invisible, with a transparent background.
GtkWidget* create_pill_window(GtkApplication* app, WebKitWebView* view);

// Places the indicator at the bottom centre of the monitor that holds it, makes it ignore the
// mouse, and shows it.
void place_and_show_pill(GtkWidget* window);

}  // namespace murmelo::app
