/*
 * Accepts one word that dictation::parse_dictate_command accepts, appends it to
 * backend::kDictateActionPrefix to form an action name, and asks the running program with this
 * application id to perform it; each failure prints a message and returns 1.
 */
#include "dictate.h"

#include "backend/app_info.h"
#include "base/result.h"
#include "dictation/dictate_command.h"
#include "platform/running_program.h"

namespace murmelo::ctl {

int run_dictate(const std::vector<std::string>& args, std::ostream& err) {
  if (args.size() != 1 || !dictation::parse_dictate_command(args[0])) {
    err << "usage: murmeloctl " << kDictateUsage << '\n';
    return 1;
  }
  const std::string action = backend::kDictateActionPrefix + args[0];
  Result<bool> done = platform::activate_running_action(backend::application_id(), action);
  if (!done.ok()) {
    err << "murmeloctl: the running Murmelo did not answer: " << done.error() << '\n';
    return 1;
  }
  // The call itself succeeded but reported false, which is a different case from a failed call, so
  // the two get different messages.
  if (!*done) {
    err << "murmeloctl: Murmelo is not running.\n";
    return 1;
  }
  return 0;
}

}  // namespace murmelo::ctl
