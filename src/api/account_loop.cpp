/*
 * Runs the account check periodically as a task of the runtime. A local flag tracks whether the
 * service is reachable, so `online` is emitted only when that changes. Between checks the loop
 * sleeps the online or the offline interval.
 */
#include "api/account_loop.h"

#include <optional>
#include <string>

#include "api/account.h"

namespace murmelo::api {

TaskHandle start_account_loop(Runtime& runtime, ServiceClient& client, AccountLoopOptions options) {
  Clock& clock = runtime.clock();
  // client and clock are captured by reference, so both must outlive the spawned task.
  return runtime.spawn([&client, &clock, options = std::move(options)](std::stop_token stop) {
    bool online = true;
    while (!stop.stop_requested()) {
      if (std::optional<std::string> token = client.token()) {
        const ApiStatus check = account_check(client, *token, stop);
        if (check.ok()) {
          if (!online) {
            online = true;
            client.events().emit("online", true);
          }
          if (options.after_success) options.after_success(stop);
        } else if (stop.stop_requested()) {
          break;
        } else if (check.error().unreachable()) {
          if (online) {
            online = false;
            client.events().emit("online", false);
          }
        } else if (check.error().signed_out()) {
          client.sign_out_locally(check.error());
        }
      }
      // With no stored token nothing is checked, and the loop only waits the interval of its
      // current state.
      if (!clock.sleep_for(online ? options.online_interval : options.offline_interval, stop))
        break;
    }
  });
}

}  // namespace murmelo::api
