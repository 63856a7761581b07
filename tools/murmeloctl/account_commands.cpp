// murmeloctl login, logout and status, and the doctor checks of the Secret Service and the service:
// the same sign-in, sign-out and account check as the program, from a terminal.

#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "api/account.h"
#include "api/service_client.h"
#include "api/signin.h"
#include "base/channel.h"
#include "base/events.h"
#include "base/runtime.h"
#include "ctl.h"
#include "doctor.h"
#include "service_access.h"

namespace murmelo::ctl {
namespace {

// Prints the connect address, then opens it in the browser unless told not to.
class PrintingOpener final : public platform::UrlOpener {
 public:
  // The system opener is created with the object even when --no-browser is given; it is then never
  // used.
  PrintingOpener(std::ostream& out, bool open_browser) : out_(out), open_browser_(open_browser) {}
  Status open(const std::string& url) override {
    out_ << "Sign in at: " << url << std::endl;
    // Without a browser, printing the address counts as success.
    if (!open_browser_) return {};
    return browser_->open(url);
  }

 private:
  std::ostream& out_;
  bool open_browser_;
  std::unique_ptr<platform::UrlOpener> browser_ = platform::make_url_opener();
};

// Any argument other than --no-browser fails the command; repeating --no-browser is accepted.
int login(Context& context) {
  bool open_browser = true;
  for (const std::string& arg : context.args()) {
    if (arg != "--no-browser") return failed(context, "login: unknown argument " + arg);
    open_browser = false;
  }
  ServiceAccess account;
  auto outcomes = make_channel<std::string>();
  // Only the two final sign-in events go into the channel. The listener holds its own copy of the
  // channel handle, so it can still send after login returns.
  account.events.add_listener([outcomes](std::string_view name, const json&) {
    if (name == "signed-in" || name == "signin-failed") outcomes->send(std::string(name));
  });
  const auto listeners = platform::make_tcp_listener_factory();
  const auto paths = platform::make_system_paths();
  PrintingOpener opener(context.out(), open_browser);
  Runtime runtime;
  const api::SigninContext signin{account.client, *listeners, opener, *paths, runtime, {}};
  // A successful start only means sign-in has begun; its outcome comes later as an event.
  if (Result<std::string> started = api::start_signin(signin); !started.ok()) {
    return failed(context, started.error());
  }
  context.out() << "Waiting for the browser (at most 30 minutes)..." << std::endl;
  // Blocks until the first forwarded event arrives. An empty result also counts as not signed in.
  const std::optional<std::string> outcome = outcomes->receive();
  // The runtime is shut down on both outcomes, before the result is printed.
  runtime.shutdown();
  if (outcome != "signed-in") return failed(context, api::kSigninNotCompleted);
  context.out() << "Signed in." << '\n';
  return 0;
}

int logout(Context& context) {
  if (!context.args().empty()) return failed(context, "logout takes no arguments");
  ServiceAccess account;
  (void)api::logout(account.client);
  context.out() << "Signed out." << '\n';
  return 0;
}

// Whether the service answers: the account check when signed in, a HEAD of device/start otherwise.
std::optional<api::ApiError> service_problem(ServiceAccess& account) {
  // Only an unreachable service counts as a problem. Any other error, such as a rejected token,
  // still shows that the service answered.
  if (std::optional<std::string> token = account.client.token()) {
    api::ApiStatus check = api::account_check(account.client, *token);
    if (!check.ok() && check.error().unreachable()) return check.error();
    return std::nullopt;
  }
  // Without a token, the check is a plain HEAD request that needs no account.
  api::ApiResult<json> answer = account.client.request(api::Method::kHead, "device/start");
  if (!answer.ok() && answer.error().unreachable()) return answer.error();
  return std::nullopt;
}

int status(Context& context) {
  if (!context.args().empty()) return failed(context, "status takes no arguments");
  ServiceAccess account;
  const bool signed_in = account.client.token().has_value();
  context.out() << "signed in: " << (signed_in ? "yes" : "no") << '\n';
  // The base URL and the verdict are printed on one line, for example "service: URL answers".
  context.out() << "service: " << account.client.config().base_url << ' ';
  if (std::optional<api::ApiError> problem = service_problem(account)) {
    context.out() << "does not answer (" << problem->message << ")\n";
  } else {
    context.out() << "answers\n";
  }
  return 0;
}

// Each Registrar records a command name, its usage text and its handler.
const Registrar login_command{"login", "login [--no-browser]", login};
const Registrar logout_command{"logout", "logout", logout};
const Registrar status_command{"status", "status", status};

const DoctorRegistrar secret_service_check{
    20, "Secret Service", [](Context&) {
      // Reachability is checked before the unlock state, so a store that cannot be reached is
      // never reported as locked.
      const platform::CredentialStoreHealth health = platform::check_credential_store();
      if (!health.reachable) {
        return CheckOutcome::problem(
            "not reachable (" + health.detail + ").",
            "Start a Secret Service in the desktop session, e.g. gnome-keyring-daemon "
            "--start --components=secrets.");
      }
      if (!health.unlocked) {
        return CheckOutcome::problem(
            health.detail + ".", "Unlock the login keyring, e.g. by signing in to the desktop.");
      }
      return CheckOutcome::passed();
    }};

const DoctorRegistrar service_check{
    30, "Quorvane service", [](Context&) {
      ServiceAccess account;
      std::string detail = account.client.config().base_url;
      // Configuration problems are appended to the URL and separated by "; ", so they appear in
      // both the passed and the failed outcome.
      for (const std::string& problem : account.client.config().problems) detail += "; " + problem;
      if (std::optional<api::ApiError> problem = service_problem(account)) {
        return CheckOutcome::problem(
            "does not answer at " + detail + " (" + problem->message + ")",
            "Check the network connection, or MURMELO_SERVICE_URL and MURMELO_CA_FILE.");
      }
      return CheckOutcome::passed(detail);
    }};

}  // namespace
}  // namespace murmelo::ctl
