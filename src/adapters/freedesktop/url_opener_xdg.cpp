#include "adapters/freedesktop/url_opener_xdg.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace murmelo::platform {
namespace {

// xdg-open normally hands the address to the browser and exits at once; a quick failure (no
// browser configured) is worth reporting, a slow exit is not worth waiting for.
constexpr auto kExitWait = std::chrono::milliseconds(1500);

// Settings the program gives its own web engine through the environment, which a browser it
// starts (often a web engine too) must not take over.
constexpr std::string_view kOwnEngineSettings[] = {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR="};

std::vector<char*> browser_environment() {
  std::vector<char*> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    const bool own = std::any_of(std::begin(kOwnEngineSettings), std::end(kOwnEngineSettings),
                                 [&](std::string_view name) { return variable.starts_with(name); });
    if (!own) kept.push_back(*entry);
  }
  kept.push_back(nullptr);
  return kept;
}

}  // namespace

Status XdgUrlOpener::open(const std::string& url) {
  // An address that starts with "-" would read as an option.
  if (url.empty() || url.front() == '-') return fail("This address cannot be opened.");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Keep the browser's chatter off our standard output (murmeloctl prints results there).
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  char program[] = "xdg-open";
  std::string argument = url;
  char* argv[] = {program, argument.data(), nullptr};
  std::vector<char*> environment = browser_environment();
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program, &actions, nullptr, argv, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    return fail(std::string("The browser could not be started (xdg-open: ") + std::strerror(error) +
                ").");
  }

  const auto deadline = std::chrono::steady_clock::now() + kExitWait;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      return fail("The browser could not be started (xdg-open exit code " +
                  std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ").");
    }
    if (done < 0) return {};  // already reaped elsewhere; nothing more to learn
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running: it has found something to start. Reap it whenever it ends.
  std::thread([pid] {
    int ignored = 0;
    ::waitpid(pid, &ignored, 0);
  }).detach();
  return {};
}

std::unique_ptr<UrlOpener> make_url_opener() {
  return std::make_unique<XdgUrlOpener>();
}

}  // namespace murmelo::platform
