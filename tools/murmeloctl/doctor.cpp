// murmeloctl doctor: runs every registered check and prints one line for each.

#include "doctor.h"

#include <algorithm>
#include <ostream>

#include "backend/app_state.h"
#include "base/path_text.h"

namespace murmelo::ctl {

// A function-local static, so DoctorRegistrars in any file can append to it during static
// initialisation, whatever the order in which files are initialised.
std::vector<DoctorCheck>& doctor_checks() {
  static std::vector<DoctorCheck> all;  // filled by static registrars before main runs
  return all;
}

namespace {

int run_doctor(Context& context) {
  if (!context.args().empty()) {
    context.err() << "murmeloctl: doctor takes no arguments\n";
    return 1;
  }
  // Sorts pointers into the registry rather than copies, by order and then by name, so the data
  // folder check (order 10) comes after the three order-9 desktop checks, which appear
  // alphabetically.
  std::vector<const DoctorCheck*> checks;
  for (const DoctorCheck& check : doctor_checks()) checks.push_back(&check);
  std::stable_sort(checks.begin(), checks.end(), [](const DoctorCheck* a, const DoctorCheck* b) {
    return a->order != b->order ? a->order < b->order : a->name < b->name;
  });
  bool all_ok = true;
  for (const DoctorCheck* check : checks) {
    const CheckOutcome outcome = check->run(context);
    // A hidden check prints nothing and cannot change all_ok.
    if (!outcome.shown) continue;
    context.out() << check->name << ": ";
    if (outcome.ok) {
      context.out() << "ok";
      if (!outcome.detail.empty()) context.out() << " (" << outcome.detail << ")";
    } else {
      all_ok = false;
      context.out() << outcome.detail;
    }
    // The hint is printed on passing lines too, which is how the shortcut check shows its key
    // bindings after "ok".
    if (!outcome.hint.empty()) context.out() << " Hint: " << outcome.hint;
    context.out() << '\n';
  }
  return all_ok ? 0 : 1;
}

const Registrar doctor{"doctor", "doctor", run_doctor};

const DoctorRegistrar data_folder{10, "data folder", [](Context& context) {
                                    // Context caches the state only when opening succeeds; after a
                                    // failure, such as one met earlier by binding_hint, this call
                                    // tries to open the folder again and reports its own error.
                                    Result<backend::AppState*> state = context.state();
                                    if (!state.ok()) {
                                      return CheckOutcome::problem(
                                          state.error(),
                                          "Check that the folder (see --data-dir and "
                                          "XDG_DATA_HOME) is writable.");
                                    }
                                    return CheckOutcome::passed(path_utf8((*state)->data_dir));
                                  }};

}  // namespace
}  // namespace murmelo::ctl
