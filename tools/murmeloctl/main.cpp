// murmeloctl: reads and checks a Murmelo data folder from the command line, without the window.

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "backend/app_info.h"
#include "base/path_text.h"
#include "ctl.h"
#include "platform/process.h"
#include "platform/system_paths.h"

namespace {

using murmelo::ctl::Subcommand;

// Help lists the commands sorted by name, because their registration order follows the order in
// which files are initialised.
std::vector<const Subcommand*> sorted_subcommands() {
  std::vector<const Subcommand*> sorted;
  for (const Subcommand& command : murmelo::ctl::subcommands()) sorted.push_back(&command);
  std::sort(sorted.begin(), sorted.end(),
            [](const Subcommand* a, const Subcommand* b) { return a->name < b->name; });
  return sorted;
}

// The data folder used without --data-dir, as this user's system names it.
std::string default_data_dir() {
  // If the system cannot name a data root, the help text still prints, with the reason in place of
  // the folder.
  auto root = murmelo::platform::make_system_paths()->user_data_root();
  if (!root.ok()) return "not known here (" + root.error() + "): use --data-dir";
  // The default folder is the user data root joined with the application id.
  return murmelo::path_utf8(*root / murmelo::backend::application_id());
}

void print_usage(std::ostream& out) {
  out << "usage: murmeloctl [--data-dir DIR] SUBCOMMAND [ARGUMENTS]\n"
         "\n"
         "Works with "
      << murmelo::backend::kProductName
      << " without its window. The data folder is opened the way the program opens\n"
         "it at start-up (created and upgraded when needed). Without --data-dir it is\n"
      << default_data_dir()
      << "\n"
         "\n"
         "options:\n"
         "  --data-dir DIR   use DIR as the data folder\n"
         "  --help           show this help\n"
         "\n"
         "subcommands:\n";
  for (const Subcommand* command : sorted_subcommands()) out << "  " << command->usage << '\n';
}

int run(const std::vector<std::string>& args) {
  std::filesystem::path data_dir;
  std::size_t next = 0;
  // Options are read only before the subcommand: the first word without a dash ends this loop, so
  // `history --liked` hands --liked to history.
  for (; next < args.size(); ++next) {
    const std::string& arg = args[next];
    if (arg == "--help" || arg == "-h") {
      print_usage(std::cout);
      return 0;
    }
    // Accepts both `--data-dir DIR` and `--data-dir=DIR`; when given more than once, the last one
    // is used.
    if (arg == "--data-dir" || arg.starts_with("--data-dir=")) {
      std::string value;
      if (arg == "--data-dir") {
        if (next + 1 == args.size()) {
          std::cerr << "murmeloctl: --data-dir needs a folder\n";
          return 1;
        }
        value = args[++next];
      } else {
        value = arg.substr(std::string("--data-dir=").size());
      }
      // An empty value is refused, because Context::state reads an empty path as no override and
      // would quietly use the default folder.
      if (value.empty()) {
        std::cerr << "murmeloctl: --data-dir needs a folder\n";
        return 1;
      }
      data_dir = murmelo::path_from_utf8(value);
      continue;
    }
    // Any other word that starts with a dash, including "-" alone, is refused, and the help text
    // follows the message.
    if (arg.starts_with("-")) {
      std::cerr << "murmeloctl: unknown option " << arg << "\n\n";
      print_usage(std::cerr);
      return 1;
    }
    break;
  }
  // Options with no subcommand after them print the usage to the error stream and exit 1.
  if (next == args.size()) {
    print_usage(std::cerr);
    return 1;
  }

  const std::string& name = args[next];
  const auto& all = murmelo::ctl::subcommands();
  // The first registered command with a matching name wins.
  const auto found = std::find_if(all.begin(), all.end(),
                                  [&](const Subcommand& command) { return command.name == name; });
  if (found == all.end()) {
    std::cerr << "murmeloctl: unknown subcommand " << name << "\n\n";
    print_usage(std::cerr);
    return 1;
  }
  // An empty data_dir here means that the default folder is used.
  murmelo::ctl::Context context(data_dir,
                                std::vector<std::string>(args.begin() + next + 1, args.end()),
                                std::cout, std::cerr);
  return found->handler(context);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int code = run(murmelo::platform::start_command_line_program(argc, argv));
    // The flush makes a failed write to standard output turn into exit 1, even when the handler
    // itself returned 0.
    std::cout.flush();
    if (!std::cout) {
      std::cerr << "murmeloctl: cannot write the output\n";
      return 1;
    }
    return code;
  } catch (const std::exception& error) {
    std::cerr << "murmeloctl: " << error.what() << '\n';
    return 1;
  }
}
