#pragma once

// `murmeloctl dictate toggle|start|stop|cancel`: drives the running program's dictation as its
// shortcut would, for desktops whose own key bindings must start it.

#include <ostream>
#include <string>
#include <vector>

namespace murmelo::ctl {

inline constexpr const char* kDictateUsage = "dictate toggle|start|stop|cancel";

// `args` are the words after "dictate"; problems go to `err`. The process's exit code.
int run_dictate(const std::vector<std::string>& args, std::ostream& err);

}  // namespace murmelo::ctl
