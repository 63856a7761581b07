// The recognition session against the local service's recognition endpoint, over real loopback
// sockets with TLS.

#include "stt/recognition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "stt/recognition_fixture.h"
#include "support/fake_clock.h"

namespace murmelo::testing {
namespace {

using local_service::Reply;
using local_service::Script;
using local_service::ScriptStep;
using local_service::Token;
using local_service::tokens_message;
using ::testing::ElementsAre;

// Bound on every wait for the session or endpoint, so a hung session fails the test instead of
// stalling it.
constexpr auto kLimit = std::chrono::seconds(20);

// Runs the session on its own thread so the test can keep feeding the audio channel while it runs.
// The default stop token never fires.
std::future<Result<std::string>> start(stt::RecognitionRequest request, std::stop_token stop = {}) {
  return std::async(std::launch::async, [request = std::move(request), stop]() mutable {
    return stt::run_recognition(std::move(request), stop);
  });
}

// Waits at most `kLimit` and then records a failure and returns an error, rather than letting
// `get` wait without limit.
Result<std::string> finish(std::future<Result<std::string>>& running) {
  if (running.wait_for(kLimit) != std::future_status::ready) {
    ADD_FAILURE() << "the session did not end";
    return fail("timed out");
  }
  return running.get();
}

// A step with no byte count. The tests use it for replies that follow the end of the audio.
ScriptStep at_end(Reply reply) {
  return ScriptStep{std::nullopt, std::move(reply)};
}
// Fires once the endpoint has received `bytes` bytes of audio. Each sample is two bytes, so
// `samples(1)` reaches `after(2, ...)`.
ScriptStep after(std::size_t bytes, Reply reply) {
  return ScriptStep{bytes, std::move(reply)};
}
Reply say(std::string message) {
  return Reply::message(std::move(message));
}

class Recognition : public RecognitionFixture {};

TEST_F(Recognition, SendsTheConfigurationFirstWithExactlyTheGivenKeys) {
  struct Case {
    const char* name;
    std::vector<std::string> hints;
    std::vector<std::string> terms;
    bool speakers;
    json expected;
  };
  const std::vector<Case> cases = {
      {"no hints, no terms",
       {},
       {},
       false,
       {{"model", "local"},
        {"audio_format", "pcm_s16le"},
        {"sample_rate", 16000},
        {"num_channels", 1},
        {"language_hints", json::array()},
        {"enable_speaker_diarization", false},
        {"enable_endpoint_detection", false}}},
      {"hints and terms, speakers",
       {"bg", "en"},
       {"Murmelo", "Quorvane"},
       true,
       {{"model", "local"},
        {"audio_format", "pcm_s16le"},
        {"sample_rate", 16000},
        {"num_channels", 1},
        {"language_hints", {"bg", "en"}},
        {"enable_speaker_diarization", true},
        {"enable_endpoint_detection", false},
        {"context", {{"terms", {"Murmelo", "Quorvane"}}}}}},
  };
  // The endpoint keeps every stream, so case `i` waits for `i + 1` ended streams and reads stream
  // `i`.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const api::Session session = new_session();
    auto audio = make_channel<stt::Chunk>();
    auto request = request_for(session, audio);
    request.language_hints = cases[i].hints;
    request.terms = cases[i].terms;
    request.speaker_separation = cases[i].speakers;
    // The channel is closed before the run, so the session sends only the configuration and the
    // end-of-audio message.
    audio->close();
    auto result = stt::run_recognition(request);
    ASSERT_TRUE(result.ok()) << result.error();

    ASSERT_TRUE(endpoint->wait_for_ended(i + 1, kLimit));
    const auto stream = endpoint->streams().at(i);
    const auto configuration = stream.configuration();
    ASSERT_TRUE(configuration.has_value());
    // The two cases show the `context` key appearing only when terms are given, while endpoint
    // detection stays false in both.
    EXPECT_EQ(*configuration, cases[i].expected);
    // Integers stay integers on the wire.
    EXPECT_TRUE((*configuration)["sample_rate"].is_number_integer());
    EXPECT_TRUE((*configuration)["num_channels"].is_number_integer());
  }
}

TEST_F(Recognition, UpgradesWithTheKeyAsTheOnlyHeaderOfItsOwn) {
  const api::Session session = new_session();
  auto audio = make_channel<stt::Chunk>();
  audio->close();
  ASSERT_TRUE(stt::run_recognition(request_for(session, audio)).ok());

  ASSERT_TRUE(endpoint->wait_for_ended(1, kLimit));
  const auto upgrade = endpoint->streams().at(0).upgrade;
  EXPECT_EQ(upgrade.path, "/transcribe-websocket");
  int authorizations = 0;
  const std::set<std::string> protocol = {"host", "upgrade", "connection", "sec-websocket-key",
                                          "sec-websocket-version"};
  // Header names are lowercased before comparison, since their case may vary. Every header must be
  // a WebSocket handshake header or the one `authorization`.
  for (const auto& [name, value] : upgrade.headers) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "authorization") {
      ++authorizations;
      EXPECT_EQ(value, "Bearer " + session.api_key);
    } else {
      EXPECT_TRUE(protocol.contains(lower)) << "unexpected header " << name;
    }
  }
  EXPECT_EQ(authorizations, 1);
}

TEST_F(Recognition, SendsEachChunkAsOneLittleEndianMessageThenTheEmptyEndOfAudio) {
  const api::Session session = new_session();
  auto audio = make_channel<stt::Chunk>();
  // Sent before the connection exists: these wait in the channel and follow the configuration.
  audio->send({1, -2, 0x1234});
  audio->send(samples(3200));
  audio->send(samples(777, -1));
  audio->close();
  auto result = stt::run_recognition(request_for(session, audio));
  ASSERT_TRUE(result.ok()) << result.error();

  ASSERT_TRUE(endpoint->wait_for_ended(1, kLimit));
  const auto stream = endpoint->streams().at(0);
  // Two bytes per sample: 3 samples give 6 bytes, 3200 give 6400 and 777 give 1554.
  EXPECT_THAT(stream.chunk_sizes(), ElementsAre(6, 6400, 1554));
  // Little-endian: 1 is 01 00, -2 is fe ff and 0x1234 is 34 12.
  EXPECT_EQ(stream.audio().substr(0, 6), std::string("\x01\x00\xfe\xff\x34\x12", 6));
  ASSERT_EQ(stream.messages.size(), 5u);  // configuration, three chunks, end of audio
  EXPECT_FALSE(stream.messages.front().binary);
  EXPECT_FALSE(stream.messages.back().binary);
  EXPECT_EQ(stream.messages.back().data, "");
  EXPECT_TRUE(stream.end_of_audio);
}

TEST_F(Recognition, ARecordingShorterThanOneChunkStillEndsProperly) {
  for (const std::size_t count : {0u, 1u, 10u}) {
    SCOPED_TRACE(count);
    // Read before the session starts, because the streams of earlier counts are still on the
    // endpoint.
    const std::size_t index = endpoint->streams().size();
    const api::Session session = new_session();
    auto audio = make_channel<stt::Chunk>();
    if (count > 0) audio->send(samples(count));
    audio->close();
    auto result = stt::run_recognition(request_for(session, audio));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), "");

    ASSERT_TRUE(endpoint->wait_for_ended(index + 1, kLimit));
    const auto stream = endpoint->streams().at(index);
    EXPECT_TRUE(stream.configuration().has_value());
    EXPECT_TRUE(stream.end_of_audio);
    // A count of 0 sends no binary message at all, yet the stream still has its configuration and
    // its end of audio.
    EXPECT_EQ(stream.chunk_sizes().size(), count > 0 ? 1u : 0u);
  }
}

// How the session reads the service's answers: a script, and what the user sees and gets.
TEST_F(Recognition, AssemblesTheTranscriptFromTheServiceAnswers) {
  struct Case {
    const char* name;
    Script script;
    bool speakers;
    std::vector<std::string> live;  // the `transcript` events, prefix "> " included
    Result<std::string> result;
  };
  // Speaker ids as JSON values: integer 2 and string "2" must map to the same label. Live payloads
  // start with "\n\n" before the first label, while the returned transcript has no leading
  // separator.
  const json one = 1, two = 2, two_text = "2";
  // Trace of the last case: " spaced " and non-final "tail" show " spaced tail". "not json" drops
  // the non-final text. Fields of the wrong type count as nothing. Text 5 is skipped, and "x" with
  // a string `is_final` is shown but not kept as final. The finished message leaves " spaced ",
  // which is returned trimmed as "spaced".
  const std::vector<Case> cases = {
      {"markers are never text",
       {at_end(say(tokens_message({{"<end>", true}, {"Hello", true}, {"<fin>", false}}, true)))},
       false,
       {"> Hello"},
       std::string("Hello")},
      {"non-final text is replaced by the next message",
       {at_end(say(tokens_message({{"A", true}, {"B", false}}))),
        at_end(say(tokens_message({{"C", true}}))), at_end(say(local_service::finished_message()))},
       false,
       {"> AB", "> AC", "> AC"},
       std::string("AC")},
      {"speakers 1, 1, 2, 1 give three labels",
       {at_end(say(tokens_message({{"one", true, one}, {" more", true, one}, {"two", true, two}}))),
        at_end(say(tokens_message({{"back", true, one}}, true)))},
       true,
       {"> \n\nSpeaker 1: one more\n\nSpeaker 2: two",
        "> \n\nSpeaker 1: one more\n\nSpeaker 2: two\n\nSpeaker 1: back"},
       std::string("Speaker 1: one more\n\nSpeaker 2: two\n\nSpeaker 1: back")},
      {"integer 2 and text \"2\" are the same speaker",
       {at_end(say(
           tokens_message({{"a", true, two}, {" b", true, two_text}, {" c", true, two}}, true)))},
       true,
       {"> \n\nSpeaker 2: a b c"},
       std::string("Speaker 2: a b c")},
      {"speakers are not read without speaker separation",
       {at_end(say(tokens_message({{"a", true, one}, {" b", true, two}}, true)))},
       false,
       {"> a b"},
       std::string("a b")},
      {"error_message wins over the tokens beside it",
       {at_end(say(tokens_message({{"kept", true}}))),
        at_end(say(json{{"error_message", "quota exceeded"},
                        {"tokens", {{{"text", "lost"}, {"is_final", true}}}}}
                       .dump()))},
       false,
       {"> kept"},
       fail("Speech service: quota exceeded")},
      {"a close without finished keeps the text",
       {at_end(say(tokens_message({{"last words", true}}))), at_end(Reply::close())},
       false,
       {"> last words"},
       std::string("last words")},
      {"a close that reports an error fails, so the recording is kept",
       {at_end(say(tokens_message({{"half", true}}))), at_end(Reply::close(1011))},
       false,
       {"> half"},
       fail("The speech service closed the connection (1011).")},
      {"a dropped connection keeps the text",
       {at_end(say(tokens_message({{"cut", true}}))), at_end(Reply::drop())},
       false,
       {"> cut"},
       std::string("cut")},
      {"text that is not JSON counts as an empty message",
       {at_end(say(tokens_message({{" spaced ", true}, {"tail", false}}))), at_end(say("not json")),
        at_end(say(R"({"tokens":"nope","finished":"yes"})")),
        at_end(say(R"({"tokens":[{"text":5,"is_final":true},{"text":"x","is_final":"true"}]})")),
        at_end(say(local_service::finished_message()))},
       false,
       {">  spaced tail", ">  spaced ", ">  spaced ", ">  spaced x", ">  spaced "},
       std::string("spaced")},
  };

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // The recorder is shared by all cases, so each case starts from an empty event list.
    events.clear();
    // The script is added before the session opens its stream, so this stream plays it.
    recognizer->add_script(c.script);
    const api::Session session = new_session();
    auto audio = make_channel<stt::Chunk>();
    auto request = request_for(session, audio);
    request.live = true;
    request.prefix = "> ";
    request.speaker_separation = c.speakers;
    // One chunk of 6400 bytes. Every step in these scripts waits for the end of audio.
    audio->send(samples(3200));
    audio->close();
    auto result = stt::run_recognition(request);

    // Success is compared first, so the value or error read below is the one that exists.
    ASSERT_EQ(result.ok(), c.result.ok()) << (result.ok() ? result.value() : result.error());
    if (c.result.ok()) {
      EXPECT_EQ(result.value(), c.result.value());
    } else {
      EXPECT_EQ(result.error(), c.result.error());
    }
    std::vector<std::string> live;
    for (const auto& payload : events.payloads("transcript"))
      live.push_back(payload.get<std::string>());
    EXPECT_EQ(live, c.live);
  }
}

TEST_F(Recognition, EmitsNothingWhenNotLive) {
  recognizer->add_script({at_end(say(tokens_message({{"quiet", true}}, true)))});
  const api::Session session = new_session();
  auto audio = make_channel<stt::Chunk>();
  audio->close();
  auto result = stt::run_recognition(request_for(session, audio));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "quiet");
  EXPECT_TRUE(events.payloads("transcript").empty());
}

// `after(6400, ...)` fires on the first 3200-sample chunk. The test then waits for a live event
// while the channel is still open, which shows answers are read during sending. The second chunk
// ends with " late", giving "early late".
TEST_F(Recognition, ReceivesWhileTheAudioStillFlows) {
  // The answer comes after the first chunk, while the recording goes on.
  recognizer->add_script({after(6400, say(tokens_message({{"early", true}}))),
                          at_end(say(tokens_message({{" late", true}}, true)))});
  const api::Session session = new_session();
  auto audio = make_channel<stt::Chunk>();
  auto request = request_for(session, audio);
  request.live = true;
  auto running = start(request);
  audio->send(samples(3200));
  EXPECT_TRUE(eventually([&] { return !events.payloads("transcript").empty(); }, kLimit));
  EXPECT_FALSE(audio->closed());
  audio->send(samples(3200));
  audio->close();
  auto result = finish(running);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "early late");
}

TEST_F(Recognition, AConnectionThatEndsWhileTheAudioStillFlowsFailsSoTheRecordingIsKept) {
  for (const Reply& end : {Reply::drop(), Reply::close()}) {
    SCOPED_TRACE(end.kind == Reply::Kind::kDrop ? "dropped" : "closed");
    // Both steps fire after the single 2-byte chunk, and the channel is not yet closed, so the
    // connection ends with audio still expected.
    recognizer->add_script({after(2, say(tokens_message({{"hello", true}}))), after(2, end)});
    const api::Session session = new_session();
    auto audio = make_channel<stt::Chunk>();
    auto running = start(request_for(session, audio));
    audio->send(samples(1));
    auto result = finish(running);
    ASSERT_FALSE(result.ok()) << result.value();
    EXPECT_EQ(result.error(),
              "The connection to the speech service ended before the end of the audio.");
    // Closed only after the result, so that the session saw an open channel when the connection
    // ended.
    audio->close();
  }
}

// The service finishes after the first 2 bytes, with the channel still open. The session must
// still return the text and close the channel itself.
TEST_F(Recognition, AServiceThatFinishesEarlyEndsTheSessionAndRefusesFurtherAudio) {
  recognizer->add_script({after(2, say(tokens_message({{"done", true}}, true)))});
  const api::Session session = new_session();
  auto audio = make_channel<stt::Chunk>();
  auto running = start(request_for(session, audio));
  audio->send(samples(1));
  auto result = finish(running);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "done");
  // The audio channel was closed, so whoever still records learns that nobody listens.
  EXPECT_FALSE(audio->send(samples(1)));
}

TEST_F(Recognition, KeepsAnIdleConnectionAliveEveryIntervalWithoutAudio) {
  FakeClock clock;
  const api::Session session = new_session();
  auto audio = make_channel<stt::Chunk>();
  auto request = request_for(session, audio);
  request.clock = &clock;  // the real 15-second interval, on a clock the test moves
  auto running = start(request);

  // Exactly one waiter means the sending side is blocked on the fake clock, so advancing now
  // reaches it.
  auto pump_waiting = [&] { return eventually([&] { return clock.waiters() == 1; }, kLimit); };
  ASSERT_TRUE(eventually([&] { return !endpoint->streams().empty(); }, kLimit));
  ASSERT_TRUE(pump_waiting());
  // A full interval with no audio yields the first keep-alive on stream 0.
  clock.advance(stt::kKeepAliveInterval);
  ASSERT_TRUE(endpoint->wait_for_keep_alives(0, 1, kLimit));

  // Audio restarts the interval: 14 s later nothing, 15 s after the chunk one more keep-alive.
  ASSERT_TRUE(pump_waiting());
  clock.advance(std::chrono::seconds(14));
  audio->send(samples(5));
  ASSERT_TRUE(eventually([&] { return endpoint->streams()[0].chunk_sizes().size() == 1; }));
  ASSERT_TRUE(pump_waiting());
  // Now 28 s after the first keep-alive but only 14 s after the chunk. The 20 ms real sleep gives
  // a wrongly timed keep-alive the chance to arrive before the count is checked.
  clock.advance(std::chrono::seconds(14));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(endpoint->streams()[0].keep_alives(), 1u);
  // The fifteenth second since the chunk, which brings the second keep-alive.
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(endpoint->wait_for_keep_alives(0, 2, kLimit));

  ASSERT_TRUE(pump_waiting());
  audio->close();
  ASSERT_TRUE(finish(running).ok());
  ASSERT_TRUE(endpoint->wait_for_ended(1, kLimit));
  std::vector<std::string> kinds;
  const auto stream = endpoint->streams()[0];
  for (const auto& message : stream.messages) {
    kinds.push_back(message.binary ? "audio" : message.data);
  }
  // Expected order: configuration, keep-alive, the one audio chunk, keep-alive, and the empty
  // end-of-audio text.
  EXPECT_THAT(kinds, ElementsAre(::testing::HasSubstr("pcm_s16le"), R"({"type":"keepalive"})",
                                 "audio", R"({"type":"keepalive"})", ""));
}

TEST_F(Recognition, FailsWithTheConnectionErrorWhenItCannotConnect) {
  const api::Session session = new_session();
  struct Case {
    const char* name;
    std::function<void(stt::RecognitionRequest&)> change;
  };
  // Each case changes one field of an otherwise valid request: an unknown key, no trusted
  // authority file, port 1 with nothing listening, and plain WebSocket to a non-loopback host or
  // to the TLS port.
  const std::vector<Case> cases = {
      {"a key the service never issued", [](auto& r) { r.key = "made-up"; }},
      {"an authority nobody trusts", [](auto& r) { r.ca_file.clear(); }},
      {"nobody listening", [](auto& r) { r.url = "wss://127.0.0.1:1/transcribe-websocket"; }},
      {"plain WebSocket to a host that is not loopback",
       [](auto& r) { r.url = "ws://192.0.2.1/transcribe-websocket"; }},
      {"plain WebSocket to a TLS service",
       [this](auto& r) {
         r.url = "ws://127.0.0.1:" + std::to_string(service->port()) + "/transcribe-websocket";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto audio = make_channel<stt::Chunk>();
    auto request = request_for(session, audio);
    c.change(request);
    // The audio is sent and the channel left open. The session must fail and close the channel
    // itself, which the last check confirms.
    audio->send(samples(10));
    auto running = start(request);
    auto result = finish(running);
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().empty());
    EXPECT_TRUE(audio->closed());
  }
}

TEST_F(Recognition, RefusesACertificateThatDoesNotNameTheHost) {
  // The same loopback address written as a name (the resolver reads it as 127.0.0.1), which the
  // test certificate does not list: the authority is trusted, the name is not.
  const api::Session session = new_session();
  auto audio = make_channel<stt::Chunk>();
  auto request = request_for(session, audio);
  request.url =
      "wss://127.000.000.001:" + std::to_string(service->port()) + "/transcribe-websocket";
  audio->close();
  auto result = stt::run_recognition(request);
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), ::testing::HasSubstr("certificate verify failed"));
}

TEST_F(Recognition, RefusesTheKeyOfASessionThatWasEnded) {
  const api::Session session = new_session();
  // The session is ended through the client before recognition starts, so its key must be refused
  // with an error containing "declined".
  api::end_session(*client, token, session.session_id, 16000);
  auto audio = make_channel<stt::Chunk>();
  audio->close();
  auto result = stt::run_recognition(request_for(session, audio));
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), ::testing::HasSubstr("declined"));
}

TEST_F(Recognition, PlainWebSocketOnLoopback) {
  // A second service without TLS and with its own endpoint, so the fixture's TLS service and
  // recognizer are untouched.
  auto plain = local_service::LocalService::start({});
  ASSERT_TRUE(plain.ok()) << plain.error();
  auto scripted = std::make_shared<local_service::ScriptedRecognizer>();
  scripted->add_script({at_end(say(tokens_message({{"plain", true}}, true)))});
  auto plain_endpoint = local_service::RecognitionEndpoint::install(**plain, scripted);
  // The key comes from a client and credential store made only for the plain service. If no
  // session starts it is empty, and the run below fails.
  const std::string key = [&] {
    api::ServiceConfig config;
    config.base_url = (*plain)->base_url();
    FakeCredentialStore store;
    api::ServiceClient plain_client(config, store, events);
    auto session =
        api::start_session(plain_client, RecordingKind::kDictation, (*plain)->issue_token());
    return session.ok() ? session->api_key : std::string();
  }();

  auto audio = make_channel<stt::Chunk>();
  stt::RecognitionRequest request;
  // The host is given as "localhost" and no authority file is set, so this shows plain WebSocket
  // accepted on loopback.
  request.url = "ws://localhost:" + std::to_string((*plain)->port()) + "/transcribe-websocket";
  request.key = key;
  request.audio = audio;
  audio->close();
  auto result = stt::run_recognition(request);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "plain");
}

TEST_F(Recognition, AStopRequestEndsTheSessionAtOnce) {
  // The service never finishes by itself: only the stop ends this session.
  recognizer->add_script({});
  const api::Session session = new_session();
  auto audio = make_channel<stt::Chunk>();
  std::stop_source stop;
  auto running = start(request_for(session, audio), stop.get_token());
  audio->send(samples(100));
  ASSERT_TRUE(eventually([&] { return !endpoint->streams().empty(); }, kLimit));
  audio->close();
  // Waits until the endpoint has the end of audio, so the stop arrives while the session waits for
  // answers, not while it sends.
  ASSERT_TRUE(eventually([&] { return endpoint->streams()[0].end_of_audio; }, kLimit));
  stop.request_stop();
  auto result = finish(running);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Recognition was stopped.");
}

}  // namespace
}  // namespace murmelo::testing
