#pragma once

// The background account check: `app/me` every two minutes while the service answers and every
// twenty seconds while it does not, for the life of the process.

#include <functional>
#include <stop_token>

#include "api/service_client.h"
#include "base/runtime.h"

namespace murmelo::api {

struct AccountLoopOptions {
  Millis online_interval{120'000};
  Millis offline_interval{20'000};
  // Runs after every successful check, on the loop's thread, before the next wait: the offline
  // recovery pass goes here. The loop waits for it to return.
  std::function<void(std::stop_token)> after_success;
};

// Spawns the loop on `runtime`; it waits on the runtime's clock and stops with the runtime. It
// starts in the reachable state and emits `online` (true or false) only when that changes. A
// signed-out answer deletes the credential and emits `status` "signed_out".
TaskHandle start_account_loop(Runtime& runtime, ServiceClient& client,
                              AccountLoopOptions options = {});

}  // namespace murmelo::api
