#pragma once

// What every murmeloctl subcommand that talks to the service uses: the configured service, the
// device credential in the Secret Service, and the events the client emits.

#include "api/service_client.h"
#include "api/service_config.h"
#include "base/events.h"
#include "platform/linux/credential_store_secret.h"

namespace murmelo::ctl {

inline constexpr const char* kNotSignedIn = "Not signed in: run `murmeloctl login` first.";

struct ServiceAccess {
  platform::SecretServiceCredentialStore credentials;
  EventHub events;
  api::ServiceClient client{api::service_config(), credentials, events};
};

}  // namespace murmelo::ctl
