#pragma once

// Serves the pages compiled into the program under their own scheme, each answer carrying the
// content security policy.

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace murmelo::app {

// Makes the compiled-in files reachable; call once before anything is read.
void register_page_assets();

// Answers every request of the pages' scheme on `context` from the compiled-in files.
void serve_pages(WebKitWebContext* context);

// A compiled-in file of the shell itself (not served to pages), such as the bridge script.
std::string shell_asset(const char* name);

}  // namespace murmelo::app
