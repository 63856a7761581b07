#pragma once

// The peer of the service client's tests: the local service on a real socket, a client pointed at
// it, an in-memory credential store and a recorder of the events the client emits.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "api/service_client.h"
#include "fakes/fake_credential_store.h"
#include "local_service.h"
#include "support/event_recorder.h"

namespace murmelo::testing {

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = local_service::LocalService::start({});
    ASSERT_TRUE(started.ok()) << started.error();
    service = std::move(started).value();
    api::ServiceConfig config;
    config.base_url = service->base_url();
    client = std::make_unique<api::ServiceClient>(config, credentials, events);
  }

  // Registers a device with the service and stores its token, as a finished sign-in would.
  std::string sign_in() {
    const std::string token = service->issue_token();
    credentials.set(token);
    return token;
  }

  std::unique_ptr<local_service::LocalService> service;
  FakeCredentialStore credentials;
  EventRecorder events;
  std::unique_ptr<api::ServiceClient> client;
};

// Connects to 127.0.0.1:`port`, sends `bytes` as they are and returns everything received until the
// peer closes (or 10 seconds pass).
std::string raw_exchange(std::uint16_t port, const std::string& bytes);

// A TCP connection to 127.0.0.1 that sends and reads only when told to: an idle local program, or a
// browser whose request is on its way before the listener looks.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::uint16_t port);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  bool connected() const { return connected_; }
  // All of `bytes`, within 10 seconds.
  bool send(const std::string& bytes);
  // What has arrived so far, without waiting.
  std::string received_so_far();
  // Everything until the other side closes (or 10 seconds pass).
  std::string receive_until_closed();

 private:
  void* handle_;
  bool connected_ = false;
};

// The address the page at `url` redirects to, without following it ("" when it does not).
std::string redirect_of(const std::string& url);

// A GET as a browser makes it, following redirects; returns the final body ("" on failure).
// `ca_file` names an extra authority to trust for https addresses.
std::string browser_get(const std::string& url, const std::string& ca_file = {});

}  // namespace murmelo::testing
