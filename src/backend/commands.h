#pragma once

// The commands the pages call, each with its parameters, where it runs, and the code it runs.

#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

#include "api/service_client.h"
#include "backend/app_state.h"
#include "backend/command_args.h"
#include "backend/facilities.h"
#include "backend/shortcut_road.h"
#include "base/clock.h"
#include "base/events.h"
#include "base/json.h"
#include "base/runtime.h"
#include "dictation/controller.h"
#include "dictation/recovery.h"
#include "dictation/shortcuts.h"

namespace murmelo::backend {

// What the commands reach of the running program. Every member outlives the runtime's tasks.
struct CommandContext {
  AppState& state;
  Runtime& runtime;
  EventSink& events;
  api::ServiceClient& client;
  dictation::Controller& controller;
  dictation::Shortcuts& shortcuts;
  dictation::RecoveryContext recovery;
  Platform platform;
  std::function<void()> show_main_window;
  ShortcutRoad shortcut_road;
};

enum class Runs {
  kAtOnce,  // on the caller's thread (the main loop), answering before the call returns
  kOnTask,  // on a task of the runtime, for commands that wait for the service
};

struct Command {
  std::string_view name;
  std::vector<Param> params;
  Runs runs;
  // `stop` is requested when the program stops while the command runs.
  JsonResult (*run)(CommandContext& context, const Args& args, std::stop_token stop);
};

// Every command of the pages, in no particular order.
const std::vector<Command>& commands();

// The command of that name, or null.
const Command* find_command(std::string_view name);

}  // namespace murmelo::backend
