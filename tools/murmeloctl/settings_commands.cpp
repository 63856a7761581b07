// murmeloctl settings: the settings the program would use, in the bytes it would save them as.

#include <ostream>

#include "backend/app_state.h"
#include "ctl.h"
#include "store/settings.h"

namespace murmelo::ctl {
namespace {

int print_settings(Context& context) {
  if (!context.args().empty()) {
    context.err() << "murmeloctl: settings takes no arguments\n";
    return 1;
  }
  auto state = context.state();
  if (!state.ok()) {
    context.err() << "murmeloctl: " << state.error() << '\n';
    return 1;
  }
  // Exactly the file's bytes (no newline added), so the output can be compared with settings.json.
  context.out() << store::serialize_settings((*state)->settings.copy());
  return 0;
}

const Registrar settings_command{"settings", "settings", print_settings};

}  // namespace
}  // namespace murmelo::ctl
