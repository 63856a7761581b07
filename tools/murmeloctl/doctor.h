#pragma once

// murmeloctl doctor: one line per check of what the program needs on this computer. Each area adds
// its checks from its own file with a static DoctorRegistrar, like the subcommands.

#include <functional>
#include <string>
#include <vector>

#include "ctl.h"

namespace murmelo::ctl {

struct CheckOutcome {
  bool ok = true;
  std::string detail;  // on success optional ("ok (detail)"), otherwise the problem
  std::string hint;    // what to do about a problem, or what a working one still asks of the user
  bool shown = true;   // false: the check has nothing to say here (no line)

  static CheckOutcome passed(std::string detail = {}, std::string hint = {}) {
    return {true, std::move(detail), std::move(hint)};
  }
  static CheckOutcome problem(std::string detail, std::string hint) {
    return {false, std::move(detail), std::move(hint)};
  }
  static CheckOutcome not_applicable() { return {true, {}, {}, false}; }
};

struct DoctorCheck {
  int order = 0;     // checks run by ascending order, then name
  std::string name;  // e.g. "data folder"
  std::function<CheckOutcome(Context&)> run;
};

std::vector<DoctorCheck>& doctor_checks();

struct DoctorRegistrar {
  DoctorRegistrar(int order, std::string name, std::function<CheckOutcome(Context&)> run) {
    doctor_checks().push_back({order, std::move(name), std::move(run)});
  }
};

}  // namespace murmelo::ctl
