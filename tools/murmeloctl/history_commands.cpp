// murmeloctl history, groups and fixes: the history as the history page receives it, and the
// correction count for two texts.

#include "store/history_commands.h"

#include <ostream>
#include <string>

#include "backend/app_state.h"
#include "ctl.h"
#include "store/fixes.h"

namespace murmelo::ctl {
namespace {

// Options may come in any order, and a repeated one keeps its last value; for example `--kind note
// --liked --query hi` sets kind "note", liked and query "hi".
int print_history(Context& context) {
  store::HistoryArgs args;
  const auto& given = context.args();
  for (std::size_t i = 0; i < given.size(); ++i) {
    const std::string& option = given[i];
    if (option == "--liked") {
      args.liked = true;
      continue;
    }
    // Any other word, including one that does not start with a dash, stops the command with a
    // message.
    if (option != "--query" && option != "--kind" && option != "--group") {
      return failed(context, "history: unknown argument " + option);
    }
    // A value option given as the last argument has nothing to take, so it fails instead of
    // reading past the end.
    if (i + 1 == given.size()) return failed(context, "history: " + option + " needs a value");
    // The ++i consumes the value so that the loop skips it; a value that looks like an option is
    // still taken, so `--query --liked` searches for "--liked".
    const std::string& value = given[++i];
    if (option == "--query") args.query = value;
    if (option == "--kind") args.kind = value;
    if (option == "--group") args.group = value;
  }
  auto state = context.state();
  if (!state.ok()) return failed(context, state.error());
  return print_json(context, store::history((*state)->db, args));
}

int print_groups(Context& context) {
  if (!context.args().empty()) return failed(context, "groups takes no arguments");
  auto state = context.state();
  if (!state.ok()) return failed(context, state.error());
  return print_json(context, store::groups((*state)->db));
}

// Needs no data folder: it only compares the two texts.
int print_fixes(Context& context) {
  // Needs exactly RAW and TEXT, and prints the result of store::fixes as plain text, not as JSON.
  if (context.args().size() != 2) return failed(context, "usage: fixes RAW TEXT");
  context.out() << store::fixes(context.args()[0], context.args()[1]) << '\n';
  return 0;
}

const Registrar history_command{"history", "history [--query Q] [--kind K] [--liked] [--group G]",
                                print_history};
const Registrar groups_command{"groups", "groups", print_groups};
const Registrar fixes_command{"fixes", "fixes RAW TEXT", print_fixes};

}  // namespace
}  // namespace murmelo::ctl
