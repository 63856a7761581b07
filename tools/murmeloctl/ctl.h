#pragma once

// murmeloctl: each subcommand lives in the file of its area and registers itself here.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace murmelo::backend {
struct AppState;
}

namespace murmelo::ctl {

class Context {
 public:
  Context(std::filesystem::path data_dir_override, std::vector<std::string> args, std::ostream& out,
          std::ostream& err);
  ~Context();

  // The subcommand's own arguments (after the subcommand name).
  const std::vector<std::string>& args() const { return args_; }
  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }

  // Opens the data folder exactly as start-up does (create, upgrade, migrate, expire), once.
  Result<backend::AppState*> state();

 private:
  std::filesystem::path data_dir_override_;
  std::vector<std::string> args_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<backend::AppState> state_;
};

// Prints "murmeloctl: MESSAGE" on the error stream; returns the exit code of a failure.
int failed(Context& context, const std::string& message);

// Prints the value as one line of JSON, or its failure; returns the exit code.
int print_json(Context& context, const JsonResult& result);

// Returns the process exit code: 0 on success, 1 on failure (the message already on err()).
using Handler = std::function<int(Context&)>;

struct Subcommand {
  std::string name;
  std::string usage;  // one line, e.g. "history [--query Q] [--kind K] [--liked] [--group G]"
  Handler handler;
};

std::vector<Subcommand>& subcommands();

// A file registers its subcommands with a static Registrar.
struct Registrar {
  Registrar(std::string name, std::string usage, Handler handler) {
    subcommands().push_back({std::move(name), std::move(usage), std::move(handler)});
  }
};

}  // namespace murmelo::ctl
