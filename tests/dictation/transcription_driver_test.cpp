// The transcription driver against the local service over TLS on real loopback sockets: session
// requests, segments and their reported seconds, recognition through the scripted recognizer, the
// dictionary's context terms, cancels, and the events of a live recording.

#include "dictation/transcription_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "audio/recording_file.h"
#include "base/text.h"
#include "dictation/stored_audio_feed.h"
#if !defined(_WIN32)
#include "pocketsphinx_recognizer.h"
#endif
#include "store/history_schema.h"
#include "stt/recognition_fixture.h"
#include "support/fake_clock.h"
#include "support/test_environment.h"

namespace murmelo::testing {
namespace {

using dictation::TranscriptionOutcome;
using local_service::Reply;
using local_service::ScriptStep;
using local_service::tokens_message;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr auto kLimit = std::chrono::seconds(30);
constexpr std::size_t kSecond = 16'000;

ScriptStep answer_at_end(const std::string& text) {
  return ScriptStep{std::nullopt, Reply::message(tokens_message({{text, true}}, true))};
}

class Driver : public RecognitionFixture {
 protected:
  void SetUp() override {
    RecognitionFixture::SetUp();
    auto opened = store::Database::open(dir / store::kDatabaseFileName);
    ASSERT_TRUE(opened.ok()) << opened.error();
    ASSERT_TRUE(store::prepare_schema(opened.value()).ok());
    db.set(std::move(opened).value());
  }

  dictation::TranscriptionContext context() {
    return dictation::TranscriptionContext{
        *client, db, events, clock, {"en"}, [this](RecordingKind mode) {
          stops.push_back(mode);
          if (on_stop) on_stop();
        }};
  }

  TranscriptionOutcome run(dictation::TranscriptionInput input, Runtime* background = nullptr) {
    auto running =
        std::async(std::launch::async, [this, background, input = std::move(input)]() mutable {
          auto ctx = context();
          ctx.background = background;
          return dictation::transcribe(ctx, std::move(input));
        });
    if (running.wait_for(kLimit) != std::future_status::ready) {
      ADD_FAILURE() << "transcribe did not return";
      std::abort();  // the driver holds references into this fixture
    }
    return running.get();
  }

  // `seconds` of audio in chunks of `chunk` samples, already waiting in the channel.
  static ChannelPtr<audio::Chunk> audio_of(double seconds, std::size_t chunk = 3200,
                                           bool close = true) {
    auto channel = make_channel<audio::Chunk>();
    auto left = static_cast<std::size_t>(seconds * kSecond);
    while (left > 0) {
      const std::size_t n = std::min(chunk, left);
      channel->send(audio::Chunk(n, 1000));
      left -= n;
    }
    if (close) channel->close();
    return channel;
  }

  std::vector<double> ended_seconds() const {
    std::vector<double> out;
    for (const auto& session : service->sessions())
      out.push_back(session.ended_seconds.value_or(-1));
    return out;
  }

  Guarded<store::Database> db;
  FakeClock clock;
  std::vector<RecordingKind> stops;
  std::function<void()> on_stop;
};

TEST(SegmentLimit, StaysFiveSecondsBelowTheCapWithinSaneBounds) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 5 * kSecond},
      {9, 5 * kSecond},
      {600, 595 * kSecond},
      // A cap no recording reaches: the limit saturates instead of wrapping to next to nothing.
      {1'000'000'000'000'000'000, kMax / kSecond * kSecond},
      {kMax, kMax / kSecond * kSecond},
  };
  for (const auto& [cap, samples] : cases) {
    SCOPED_TRACE(cap);
    EXPECT_EQ(dictation::segment_limit_samples(cap), samples);
  }
}

TEST_F(Driver, MeetingsRunInSegmentsBelowTheServiceCapEachEndedWithItsOwnSeconds) {
  struct Case {
    const char* name;
    std::uint64_t max_seconds;
    double audio_seconds;
    std::size_t chunk;
    std::vector<double> segments;
  };
  const std::vector<Case> cases = {
      {"10 s cap: 5-second segments", 10, 12.0, 3200, {5, 5, 2}},
      {"a cap of 0 still gives 5-second segments", 0, 7.0, 3200, {5, 2}},
      {"600 s cap, half an hour: four sessions", 600, 1800.0, 16000, {595, 595, 595, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    const std::size_t sessions_before = service->sessions().size();
    service->set_max_seconds(c.max_seconds);
    // The second segment hears nothing: empty texts are skipped, not joined.
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
      recognizer->add_script({answer_at_end(i == 1 ? "" : "part " + std::to_string(i + 1))});
    }
    dictation::TranscriptionInput input;
    input.mode = RecordingKind::kMeeting;
    input.chunks = audio_of(c.audio_seconds, c.chunk);
    input.live = true;
    const TranscriptionOutcome outcome = run(std::move(input));

    std::string expected = "part 1";
    for (std::size_t i = 2; i < c.segments.size(); ++i)
      expected += "\n\npart " + std::to_string(i + 1);
    EXPECT_EQ(outcome, TranscriptionOutcome::transcript(expected));
    EXPECT_DOUBLE_EQ(outcome.seconds, c.audio_seconds);

    const auto sessions = service->sessions();
    ASSERT_EQ(sessions.size(), sessions_before + c.segments.size());
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
      const auto& session = sessions[sessions_before + i];
      EXPECT_EQ(session.kind, "meeting");
      ASSERT_TRUE(session.ended_seconds.has_value());
      EXPECT_DOUBLE_EQ(*session.ended_seconds, c.segments[i]);
    }
    // Only the last segment says "transcribing": the meeting goes on between segments.
    EXPECT_THAT(events.statuses(), ElementsAre("transcribing/"));
    EXPECT_EQ(recognizer->scripts_left(), 0u);
  }
}

TEST_F(Driver, LaterSegmentsShowTheEarlierTextInFrontOfTheirLiveTranscript) {
  service->set_max_seconds(10);
  recognizer->add_script({answer_at_end("first")});
  recognizer->add_script({answer_at_end("second")});
  dictation::TranscriptionInput input;
  input.mode = RecordingKind::kMeeting;
  input.chunks = audio_of(6.0);
  input.live = true;
  EXPECT_EQ(run(std::move(input)), TranscriptionOutcome::transcript("first\n\nsecond"));
  std::vector<std::string> live;
  for (const auto& payload : events.payloads("transcript")) {
    live.push_back(payload.get<std::string>());
  }
  EXPECT_THAT(live, ElementsAre("first", "first\n\nsecond"));
  // Speaker separation is on for meetings.
  ASSERT_TRUE(endpoint->wait_for_ended(2, kLimit));
  EXPECT_EQ((*endpoint->streams()[0].configuration())["enable_speaker_diarization"], true);
}

TEST_F(Driver, ALiveDictationStopsItselfAtItsLimit) {
  struct Case {
    std::uint64_t max_seconds;
    std::size_t limit_seconds;
  };
  for (const Case c : {Case{600, 595}, Case{8, 5}, Case{3, 5}}) {
    SCOPED_TRACE(c.max_seconds);
    events.clear();
    stops.clear();
    service->set_max_seconds(c.max_seconds);
    recognizer->add_script({answer_at_end("said")});
    const std::size_t stream = endpoint->streams().size();

    // One second more than the limit waits in the channel, which stays open until the stop: the
    // controller's stop_recording ends the capture, which closes the stream.
    auto chunks = audio_of(static_cast<double>(c.limit_seconds + 1), 1600, /*close=*/false);
    on_stop = [chunks] { chunks->close(); };
    auto file = audio::open_recording_file(dir.path(), clock);
    dictation::TranscriptionInput input;
    input.mode = RecordingKind::kDictation;
    input.chunks = chunks;
    input.live = true;
    input.file = &file;
    const TranscriptionOutcome outcome = run(std::move(input));
    EXPECT_EQ(outcome, TranscriptionOutcome::transcript("said"));

    EXPECT_THAT(stops, ElementsAre(RecordingKind::kDictation));
    EXPECT_DOUBLE_EQ(outcome.seconds, static_cast<double>(c.limit_seconds));
    // The file also keeps what arrived while the session was being asked for, which may run past
    // the limit when the audio came faster than the answer.
    EXPECT_GE(file.samples(), c.limit_seconds * kSecond);
    EXPECT_LE(file.samples(), (c.limit_seconds + 1) * kSecond);
    EXPECT_DOUBLE_EQ(*service->sessions().back().ended_seconds, c.limit_seconds);
    // The chunk that reaches the limit is still sent; the rest is read and dropped.
    ASSERT_TRUE(endpoint->wait_for_ended(stream + 1, kLimit));
    EXPECT_EQ(endpoint->streams()[stream].audio().size(), c.limit_seconds * kSecond * 2);
    EXPECT_FALSE(chunks->try_receive().has_value());
    EXPECT_THAT(events.statuses(), ElementsAre("transcribing/"));
    file.discard_recording();
  }
}

TEST_F(Driver, AStoredDictationLongerThanOneSegmentIsTranscribedWhole) {
  service->set_max_seconds(10);
  recognizer->add_script({answer_at_end("one")});
  recognizer->add_script({answer_at_end("two")});
  dictation::TranscriptionInput input;
  input.chunks = audio_of(9.0);
  const TranscriptionOutcome outcome = run(std::move(input));
  EXPECT_EQ(outcome, TranscriptionOutcome::transcript("one two"));
  EXPECT_DOUBLE_EQ(outcome.seconds, 9.0);
  EXPECT_THAT(ended_seconds(), ElementsAre(5.0, 4.0));
  // Stored audio is not live: no events at all.
  EXPECT_TRUE(events.events().empty());
  EXPECT_TRUE(stops.empty());
}

TEST_F(Driver, ContextTermsComeFromTheDictionaryNewestFirst) {
  // 400 entries, one per millisecond. The newest has an 81-byte replacement and a short phrase: it
  // contributes nothing. The next has an 80-byte replacement, which fits.
  std::vector<std::string> expected;
  ASSERT_TRUE(db.with([](store::Database& d) { return d.exec("BEGIN"); }).ok());
  for (int i = 0; i < 400; ++i) {
    clock.advance(Millis(1));
    std::string phrase = "phrase " + std::to_string(i);
    std::string replacement = i % 7 == 0 ? "" : "term " + std::to_string(i);
    if (i == 399) replacement = std::string(81, 'x');
    if (i == 398) replacement = std::string(80, 'y');
    auto saved = store::save_entry(db, "dictionary", store::Entry{0, phrase, replacement}, clock);
    ASSERT_TRUE(saved.ok()) << saved.error();
  }
  ASSERT_TRUE(db.with([](store::Database& d) { return d.exec("COMMIT"); }).ok());
  for (int i = 398; i >= 0 && expected.size() < 300; --i) {
    if (i == 398) {
      expected.push_back(std::string(80, 'y'));
    } else {
      expected.push_back(i % 7 == 0 ? "phrase " + std::to_string(i) : "term " + std::to_string(i));
    }
  }

  dictation::TranscriptionInput input;
  input.chunks = audio_of(0.1);
  ASSERT_EQ(run(std::move(input)).kind, TranscriptionOutcome::Kind::kText);
  ASSERT_TRUE(endpoint->wait_for_ended(1, kLimit));
  const auto configuration = *endpoint->streams()[0].configuration();
  EXPECT_EQ(configuration["language_hints"], json({"en"}));
  EXPECT_EQ(configuration["enable_speaker_diarization"], false);
  const auto terms = configuration["context"]["terms"].get<std::vector<std::string>>();
  EXPECT_EQ(terms.size(), 300u);
  EXPECT_THAT(terms, ElementsAreArray(expected));
}

TEST_F(Driver, AnEmptyDictionarySendsNoContext) {
  dictation::TranscriptionInput input;
  input.chunks = audio_of(0.0);
  EXPECT_EQ(run(std::move(input)), TranscriptionOutcome::transcript(""));
  ASSERT_TRUE(endpoint->wait_for_ended(1, kLimit));
  EXPECT_FALSE(endpoint->streams()[0].configuration()->contains("context"));
}

// The text goes on to the paste while the service has not yet answered the last session's end,
// which still arrives with its seconds.
TEST_F(Driver, TheLastSessionsEndIsReportedWithoutHoldingUpTheText) {
  Runtime background;
  // Far beyond run()'s limit; cut short when the report is stopped.
  service->queue_answer("app/session/end", local_service::Answer::usual().after(Millis(600'000)));
  recognizer->add_script({answer_at_end("words")});
  dictation::TranscriptionInput input;
  input.chunks = audio_of(1.0);
  EXPECT_EQ(run(std::move(input), &background), TranscriptionOutcome::transcript("words"));
  const std::optional<local_service::HttpRequest> reported =
      service->wait_for_request("app/session/end", Millis(kLimit));
  ASSERT_TRUE(reported);
  EXPECT_DOUBLE_EQ(reported->json_body().at("seconds").get<double>(), 1.0);
  background.shutdown();
}

TEST_F(Driver, ACancelBeforeTheSessionEndsItAtOnceWithNoSeconds) {
  auto chunks = audio_of(1.0);
  dictation::TranscriptionInput input;
  input.chunks = chunks;
  input.cancelled->store(true);
  input.live = true;
  EXPECT_EQ(run(std::move(input)), TranscriptionOutcome::cancelled());
  EXPECT_THAT(ended_seconds(), ElementsAre(0.0));
  EXPECT_TRUE(endpoint->streams().empty());
  EXPECT_TRUE(events.statuses().empty());
}

TEST_F(Driver, ACancelDuringASessionLetsItFinishAndReportsItsRealSeconds) {
  for (const RecordingKind mode : {RecordingKind::kDictation, RecordingKind::kMeeting}) {
    SCOPED_TRACE(mode == RecordingKind::kMeeting ? "meeting" : "dictation");
    events.clear();
    const std::size_t sessions_before = service->sessions().size();
    service->set_max_seconds(10);
    recognizer->add_script({answer_at_end("unwanted")});
    auto chunks = audio_of(2.0, 3200, /*close=*/false);
    dictation::TranscriptionInput input;
    input.mode = mode;
    input.chunks = chunks;
    input.live = true;
    auto flag = input.cancelled;
    auto running = std::async(std::launch::async, [&] { return run(std::move(input)); });
    ASSERT_TRUE(eventually([&] { return endpoint->streams().size() > sessions_before; }, kLimit));
    flag->store(true);
    // A meeting goes on to its segment limit and then stops: no further segment starts.
    for (int i = 0; i < 25; ++i) chunks->send(audio::Chunk(3200, 5));
    chunks->close();
    EXPECT_EQ(running.get(), TranscriptionOutcome::cancelled());

    const auto sessions = service->sessions();
    ASSERT_EQ(sessions.size(), sessions_before + 1);
    EXPECT_DOUBLE_EQ(*sessions.back().ended_seconds, 5.0);
    EXPECT_TRUE(events.statuses().empty());
  }
}

TEST_F(Driver, SessionRequestOutcomes) {
  struct Case {
    const char* name;
    local_service::Answer answer;
    TranscriptionOutcome expected;
  };
  const std::vector<Case> cases = {
      {"refused", local_service::Answer::json_answer(403, {{"error", "No minutes left."}}),
       TranscriptionOutcome::failed("No minutes left.")},
      {"service failing", local_service::Answer::json_answer(503, {{"error", "Down."}}),
       TranscriptionOutcome::unreachable()},
      {"not a session", local_service::Answer::json_answer(200, {{"sessionId", "x"}}),
       TranscriptionOutcome::unreachable()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service->queue_answer("app/session", c.answer);
    auto chunks = audio_of(1.0);
    dictation::TranscriptionInput input;
    input.chunks = chunks;
    input.live = true;
    auto file = audio::open_recording_file(dir.path(), clock);
    input.file = &file;
    EXPECT_EQ(run(std::move(input)), c.expected);
    // What the driver read while it waited is in the file; the rest still waits in the channel.
    std::uint64_t unread = 0;
    while (auto chunk = chunks->try_receive()) unread += chunk->size();
    EXPECT_EQ(file.samples() + unread, kSecond);
    file.discard_recording();
  }
  EXPECT_TRUE(endpoint->streams().empty());
}

TEST_F(Driver, ARecognitionFailureStillRecordsAllAudioAndIsUnreachable) {
  recognizer->add_script({ScriptStep{6400, Reply::message(R"({"error_message":"overloaded"})")}});
  auto file = audio::open_recording_file(dir.path(), clock);
  dictation::TranscriptionInput input;
  input.chunks = audio_of(3.0);
  input.live = true;
  input.file = &file;
  const TranscriptionOutcome outcome = run(std::move(input));
  EXPECT_EQ(outcome, TranscriptionOutcome::unreachable());
  EXPECT_EQ(file.samples(), 3 * kSecond);
  EXPECT_DOUBLE_EQ(outcome.seconds, 3.0);
  EXPECT_THAT(ended_seconds(), ElementsAre(3.0));
  file.discard_recording();
}

TEST_F(Driver, LevelsOfALiveRecordingAreMoreThan70MillisecondsApart) {
  auto chunks = make_channel<audio::Chunk>();
  dictation::TranscriptionInput input;
  input.chunks = chunks;
  input.live = true;
  auto running = std::async(std::launch::async, [&] { return run(std::move(input)); });
  ASSERT_TRUE(eventually([&] { return !endpoint->streams().empty(); }, kLimit));

  // Each step: advance the clock, send one chunk, wait until it reached the service.
  const std::vector<std::pair<int, std::int16_t>> steps = {
      {71, 1000}, {0, 100}, {70, 100}, {1, 32767}, {100, 0}};
  std::size_t sent = 0;
  for (const auto& [advance, value] : steps) {
    clock.advance(Millis(advance));
    chunks->send(audio::Chunk(160, value));
    ++sent;
    ASSERT_TRUE(eventually([&] { return endpoint->streams()[0].chunk_sizes().size() == sent; }));
  }
  chunks->close();
  EXPECT_EQ(running.get().kind, TranscriptionOutcome::Kind::kText);
  // min(6 × RMS / 32768, 1): 1000 reads 0.18310546875, full scale is capped at 1.
  std::vector<double> levels;
  for (const auto& payload : events.payloads("level")) levels.push_back(payload.get<double>());
  EXPECT_THAT(levels, ElementsAre(0.18310546875, 1.0, 0.0));
}

// The real recognizer and the tools that speak to it (espeak-ng, sox) are the Linux side's.
#if !defined(_WIN32)
// Speech synthesized with espeak-ng, through the stored audio feed and the driver, to the local
// service's pocketsphinx recognizer: the words come back.
TEST_F(Driver, SpokenWordsComeBackThroughTheRealRecognizer) {
  const bool in_test_env = in_test_environment();
  auto missing = [&](const std::string& what) {
    if (in_test_env) {
      FAIL() << what << " is missing in the test environment";
    } else {
      GTEST_SKIP() << what << " is missing";
    }
  };
  for (const char* tool : {"espeak-ng", "sox"}) {
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) {
      return missing(tool);
    }
  }
  auto recognizer_made = local_service::PocketsphinxRecognizer::create();
  if (!recognizer_made.ok()) return missing(recognizer_made.error());
  local_service::RecognitionEndpoint::install(*service, recognizer_made.value());

  Runtime runtime;
  // Makes a 16 kHz raw file with sox from `input` (a file, or "-n" to synthesize) and `effects`.
  int made = 0;
  auto make_raw = [&](const std::string& input, const std::string& effects) {
    const auto raw = dir / ("audio" + std::to_string(++made) + ".raw");
    const std::string sox = "sox -D " + input + " -r 16000 -c 1 -b 16 -e signed-integer '" +
                            raw.string() + "' " + effects;
    EXPECT_EQ(std::system(sox.c_str()), 0) << sox;
    return raw;
  };
  auto speech = [&](const std::string& phrase, const std::string& effects = "") {
    const auto wav = dir / "speech.wav";
    const std::string speak =
        "espeak-ng -v en-us+klatt -g 5 -w '" + wav.string() + "' '" + phrase + "'";
    EXPECT_EQ(std::system(speak.c_str()), 0) << speak;
    return make_raw("'" + wav.string() + "'", effects);
  };
  auto recognize = [&](const std::filesystem::path& raw) {
    const std::vector<std::int16_t> samples = audio::read_raw_samples(raw);
    auto feed = dictation::StoredAudioFeed::start(
        runtime, dictation::audio_from_file(raw, audio::AudioFileFormat::kRaw));
    dictation::TranscriptionInput input;
    input.chunks = feed.chunks();
    const TranscriptionOutcome outcome = run(std::move(input));
    EXPECT_EQ(outcome.kind, TranscriptionOutcome::Kind::kText) << outcome.text;
    EXPECT_DOUBLE_EQ(outcome.seconds, static_cast<double>(samples.size()) / kSecond);
    return text::to_lower(outcome.text);
  };

  // Phrases the US English model hears reliably in this synthetic voice. The last one comes again
  // on a decoder that has already listened once, and must come back the same.
  for (const std::string phrase : {"hello world", "open the door", "hello world"}) {
    SCOPED_TRACE(phrase);
    EXPECT_THAT(recognize(speech(phrase)), ::testing::HasSubstr(phrase));
  }

  // Speech the model is unsure of comes back the same whatever the decoder heard before (here a
  // loud hiss): tests compare what a dictation read as with a second reading of its recording.
  const auto unsure = speech("hello world", "tempo 0.85");
  const std::string first = recognize(unsure);
  (void)recognize(make_raw("-n", "synth 1.0 whitenoise vol 0.3"));
  (void)recognize(make_raw("-n", "synth 1.0 whitenoise vol 0.3"));
  EXPECT_EQ(recognize(unsure), first);
  runtime.shutdown();
}
#endif

}  // namespace
}  // namespace murmelo::testing
