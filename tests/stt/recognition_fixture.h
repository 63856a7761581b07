#pragma once

// The peer of the recognition tests: the local service over TLS on a real loopback socket, with a
// certificate authority made for the run, a scripted recognizer on its recognition endpoint and a
// signed-in device. Also used by the dictation tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/account.h"
#include "api/service_client.h"
#include "fakes/fake_credential_store.h"
#include "local_service.h"
#include "recognition_endpoint.h"
#include "recognizer.h"
#include "stt/recognition.h"
#include "support/event_recorder.h"
#include "support/temp_dir.h"

namespace murmelo::testing {

class RecognitionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto certificates = local_service::make_test_certificates();
    ASSERT_TRUE(certificates.ok()) << certificates.error();
    ca_file = (dir / "ca.pem").string();
    write_file(ca_file, certificates->ca_pem);

    local_service::Options options;
    options.tls =
        local_service::TlsConfig{certificates->certificate_pem, certificates->private_key_pem};
    auto started = local_service::LocalService::start(options);
    ASSERT_TRUE(started.ok()) << started.error();
    service = std::move(started).value();
    recognizer = std::make_shared<local_service::ScriptedRecognizer>();
    endpoint = local_service::RecognitionEndpoint::install(*service, recognizer);

    api::ServiceConfig config;
    config.base_url = service->base_url();
    config.stt_url = stt_url();
    config.ca_file = ca_file;
    client = std::make_unique<api::ServiceClient>(config, credentials, events);
    token = service->issue_token();
    credentials.set(token);
  }

  std::string stt_url() const {
    return "wss://127.0.0.1:" + std::to_string(service->port()) + "/transcribe-websocket";
  }

  // A recognition session issued by the service, as the program asks for one.
  api::Session new_session(RecordingKind kind = RecordingKind::kDictation) {
    auto session = api::start_session(*client, kind, token);
    EXPECT_TRUE(session.ok()) << (session.ok() ? "" : session.error().message);
    return session.ok() ? session.value() : api::Session{};
  }

  stt::RecognitionRequest request_for(const api::Session& session, ChannelPtr<stt::Chunk> audio) {
    stt::RecognitionRequest request;
    request.url = stt_url();
    request.ca_file = ca_file;
    request.key = session.api_key;
    request.model = session.model;
    request.events = &events;
    request.audio = std::move(audio);
    return request;
  }

  static stt::Chunk samples(std::size_t count, std::int16_t value = 100) {
    return stt::Chunk(count, value);
  }

  TempDir dir;
  std::string ca_file;
  std::unique_ptr<local_service::LocalService> service;
  std::shared_ptr<local_service::ScriptedRecognizer> recognizer;
  std::shared_ptr<local_service::RecognitionEndpoint> endpoint;
  FakeCredentialStore credentials;
  EventRecorder events;
  std::unique_ptr<api::ServiceClient> client;
  std::string token;
};

}  // namespace murmelo::testing
