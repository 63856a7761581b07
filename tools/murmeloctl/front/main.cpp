// murmeloctl: the command a desktop's key binding runs at every press and release of the dictation
// key, so it starts in a few milliseconds: it links only what reaching the session bus needs, runs
// `dictate` itself and hands every other command to murmeloctl-commands beside it.

#include <iostream>
#include <string>
#include <vector>

#include "base/result.h"
#include "dictate.h"
#include "platform/process.h"
#include "platform/system_paths.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "dictate") {
    return murmelo::ctl::run_dictate({args.begin() + 1, args.end()}, std::cerr);
  }
  const auto folder = murmelo::platform::make_system_paths()->executable_dir();
  const murmelo::Status replaced =
      murmelo::platform::replace_process(folder / "murmeloctl-commands", args);
  std::cerr << "murmeloctl: " << replaced.error() << '\n';
  return 1;
}
