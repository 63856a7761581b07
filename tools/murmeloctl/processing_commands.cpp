// murmeloctl process and recover: a transcript through the program's own processing (snippets,
// rewriting or translation, dictionary), and one pass of offline recovery over the pending queue,
// both against the configured service with the signed-in device's credentials.

#include <optional>
#include <ostream>
#include <string>

#include "api/service_client.h"
#include "backend/app_state.h"
#include "base/events.h"
#include "base/runtime.h"
#include "ctl.h"
#include "dictation/delivery.h"
#include "dictation/recovery.h"
#include "dictation/transcript_processing.h"
#include "service_access.h"

namespace murmelo::ctl {
namespace {

// Shows the `status` events the pages would get (a failed translation, a recovered item) on the
// error stream, so the printed result stays exactly what the program computed.
std::uint64_t report_statuses(EventHub& events, std::ostream& err) {
  return events.add_listener([&err](std::string_view name, const json& payload) {
    if (name != "status") return;
    err << "status: " << payload.value("state", "") << ' ' << payload.value("message", "") << '\n';
  });
}

int process(Context& context) {
  std::optional<std::string> text;
  std::string app;
  std::optional<std::string> category;
  std::string target;
  const auto& given = context.args();
  for (std::size_t i = 0; i < given.size(); ++i) {
    const std::string& arg = given[i];
    if (arg != "--app" && arg != "--category" && arg != "--translate") {
      if (arg.starts_with("--") || text)
        return failed(context, "process: unexpected argument " + arg);
      text = arg;
      continue;
    }
    if (i + 1 == given.size()) return failed(context, "process: " + arg + " needs a value");
    const std::string& value = given[++i];
    if (arg == "--app") app = value;
    if (arg == "--category") category = value;
    if (arg == "--translate") target = value;
  }
  if (!text) {
    return failed(
        context, "process needs a text: process TEXT [--app NAME --category CAT --translate CODE]");
  }
  auto state = context.state();
  if (!state.ok()) return failed(context, state.error());

  ServiceAccess access;
  report_statuses(access.events, context.err());
  if (!access.client.token()) return failed(context, kNotSignedIn);
  dictation::TextServices services{access.client, (*state)->db, access.events, system_clock()};
  const store::Settings settings = (*state)->settings.copy();
  // Without a category the application's name decides, as for a retried dictation.
  const std::string chosen = category.value_or(dictation::categorize(app, ""));
  context.out() << dictation::process_transcript(services, *text, app, chosen, target, settings)
                << '\n';
  return 0;
}

int recover(Context& context) {
  if (!context.args().empty()) return failed(context, "recover takes no arguments");
  auto state = context.state();
  if (!state.ok()) return failed(context, state.error());
  backend::AppState& app_state = **state;

  ServiceAccess access;
  report_statuses(access.events, context.err());
  if (!access.client.token()) return failed(context, kNotSignedIn);

  Runtime runtime;
  dictation::RecoveryContext recovery{
      dictation::TextServices{access.client, app_state.db, access.events, system_clock()},
      app_state.settings,
      app_state.data_dir,
      app_state.recording,
      app_state.recovering,
      runtime};
  const dictation::RecoveryPass pass = dictation::recover_pending(recovery);
  runtime.shutdown();
  context.out() << dump_json(dictation::to_json(pass)) << '\n';
  const std::string waiting = std::to_string(pass.left) + " still wait in the queue.";
  if (pass.end == dictation::PassEnd::kNotTranscribed) {
    return failed(context, "The service could not transcribe the next item; " + waiting);
  }
  if (pass.end == dictation::PassEnd::kNotStored) {
    return failed(context, "The history could not be written; " + waiting);
  }
  return 0;
}

const Registrar process_command{
    "process", "process TEXT [--app NAME --category CAT --translate CODE]", process};
const Registrar recover_command{"recover", "recover", recover};

}  // namespace
}  // namespace murmelo::ctl
