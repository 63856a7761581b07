#include "ctl.h"

#include <optional>
#include <ostream>

#include "backend/app_state.h"
#include "backend/startup.h"
#include "base/clock.h"
#include "platform/system_paths.h"

namespace murmelo::ctl {

Context::Context(std::filesystem::path data_dir_override, std::vector<std::string> args,
                 std::ostream& out, std::ostream& err)
    : data_dir_override_(std::move(data_dir_override)),
      args_(std::move(args)),
      out_(out),
      err_(err) {}

Context::~Context() = default;

Result<backend::AppState*> Context::state() {
  if (!state_) {
    const auto paths = platform::make_system_paths();
    std::optional<std::filesystem::path> override_dir;
    if (!data_dir_override_.empty()) override_dir = data_dir_override_;
    state_ = MURMELO_TRY(backend::open_app_state(*paths, system_clock(), override_dir));
  }
  return state_.get();
}

int failed(Context& context, const std::string& message) {
  context.err() << "murmeloctl: " << message << '\n';
  return 1;
}

int print_json(Context& context, const JsonResult& result) {
  if (!result.ok()) return failed(context, result.error());
  context.out() << dump_json(*result) << '\n';
  return 0;
}

std::vector<Subcommand>& subcommands() {
  // Filled by static Registrars in other files before main runs; a function-local static avoids
  // depending on the order in which those files are initialised.
  static std::vector<Subcommand> all;
  return all;
}

}  // namespace murmelo::ctl
