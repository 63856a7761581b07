#pragma once

// What every murmeloctl subcommand that talks to the service uses: the configured service, the
// device credential in the system's store of secrets, and the events the client emits.

#include <memory>

#include "api/service_client.h"
#include "api/service_config.h"
#include "base/events.h"
#include "platform/credential_store.h"

namespace murmelo::ctl {

inline constexpr const char* kNotSignedIn = "Not signed in: run `murmeloctl login` first.";

struct ServiceAccess {
  std::unique_ptr<platform::CredentialStore> credentials = platform::make_credential_store();
  EventHub events;
  api::ServiceClient client{api::service_config(), *credentials, events};
};

}  // namespace murmelo::ctl
