/*
 * Tests Updater end to end against the local service. The updater reads the manifest, downloads
 * the archive and checks its minisign signature and the release its trusted comment names. It then
 * installs the archive into the program's folder and calls the restore and restart actions. The
 * fixture lays out a self-updating copy at 0.5.4, publishes releases signed by a fresh TestSigner,
 * and builds a new Updater for each check; that updater's actions record their order and the
 * output volume at restart. Tests compare outcomes, tray notices, the installed VERSION and what
 * lies beside the folder.
 */
#include "update/updater.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <mutex>

#include "api/service_fixture.h"
#include "archive_builder.h"
#include "audio/recording.h"
#include "fakes/fake_audio.h"
#include "fakes/fake_notifier.h"
#include "platform/process.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "sysaudio/output_mute.h"
#include "test_signer.h"
#include "update/install.h"

namespace murmelo::update {
namespace {

namespace fs = std::filesystem;
using testing::base64;
using testing::eventually;
using testing::make_release;
using testing::read_file;

constexpr const char* kRunning = "0.5.4";
constexpr const char* kArchiveName = "murmelo-0.6.0-linux-x86_64.tar.gz";
// The new program: says which version it is and with which arguments it was started.
constexpr const char* kNewProgram =
    "#!/bin/sh\nprintf '0.6.0 %s\\n' \"$*\" > \"$(dirname \"$0\")/../started\"\n";

class UpdaterTest : public testing::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // The same layout make_release packs, a script, the marker and VERSION, so the install has a
    // self-updating folder to replace.
    fs::create_directory(program_dir);
    testing::write_file(program_dir / "murmelo", "#!/bin/sh\n");
    fs::permissions(program_dir / "murmelo", fs::perms::owner_all);
    testing::write_file(program_dir / kSelfUpdateMarker, "linux-x86_64\n");
    testing::write_file(program_dir / "VERSION", std::string(kRunning) + "\n");
  }

  void publish(const std::string& archive, const std::string& signature_file,
               const std::string& platform = "linux-x86_64") {
    // The manifest always announces 0.6.0, whatever the archive holds, and the signature file is
    // sent base64-encoded.
    service->publish_release(local_service::Release{"0.6.0", "notes", platform, kArchiveName,
                                                    archive, base64(signature_file)});
  }
  // The signature a release gets from scripts/release.sh: its trusted comment names the release.
  std::string release_signature(const std::string& archive, const std::string& version = "0.6.0",
                                const std::string& platform = "linux-x86_64") const {
    // For example "murmelo 0.6.0 linux-x86_64", the form parse_release_comment accepts.
    return signer.sign(archive, /*legacy=*/false, "murmelo " + version + " " + platform);
  }
  void publish_signed_release() {
    const std::string archive = make_release("0.6.0", kNewProgram);
    publish(archive, release_signature(archive));
  }

  UpdateOutcome check(bool interactive, bool self_updating = true) {
    UpdaterConfig config;
    config.current_version = kRunning;
    config.platform_key = "linux-x86_64";
    config.public_key = signer.public_key();
    // Leaving program_dir unset makes this a copy the updater must not replace.
    if (self_updating) config.program_dir = program_dir;
    // Two seconds, a tenth of the hold in the stalling-download case.
    config.archive_limits.stall_limit = Millis(2000);
    Updater updater(*client, config,
                    UpdaterActions{notifier,
                                   [this] {
                                     std::lock_guard lock(mutex);
                                     steps.push_back("restore");
                                     mute.restore_output();
                                   },
                                   [this](const fs::path& executable) {
                                     std::lock_guard lock(mutex);
                                     steps.push_back("restart");
                                     restarted_with = executable;
                                     muted_at_restart = volume.state();
                                   }});
    return updater.check_for_update(interactive ? CheckKind::kInteractive : CheckKind::kSilent);
  }

  // Every notice must carry the title Murmelo; only the bodies are returned.
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const auto& shown : notifier.shown()) {
      EXPECT_EQ(shown.title, "Murmelo");
      out.push_back(shown.body);
    }
    return out;
  }

  std::string installed_version() const { return read_file(program_dir / "VERSION"); }

  // Everything beside the program's folder: an install leaves nothing behind.
  std::vector<std::string> beside() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(root.path())) {
      names.push_back(item.path().filename().string());
    }
    return names;
  }

  testing::TestSigner signer;
  testing::TempDir root;
  fs::path program_dir = root / "murmelo";
  testing::FakeNotifier notifier;
  testing::FakeOutputVolume volume;
  testing::FakeClock clock;
  // Declared after volume and clock, which it is given, so both are constructed before it.
  sysaudio::OutputMute mute{volume, clock};
  // Guards steps and the restart fields, which the actions write.
  std::mutex mutex;
  std::vector<std::string> steps;
  fs::path restarted_with;
  std::optional<bool> muted_at_restart;
};

TEST_F(UpdaterTest, SameVersionIsReportedOnlyToTheTray) {
  EXPECT_EQ(check(/*interactive=*/false), UpdateOutcome::kLatest);
  EXPECT_TRUE(bodies().empty());
  EXPECT_EQ(check(/*interactive=*/true), UpdateOutcome::kLatest);
  EXPECT_EQ(bodies(), std::vector<std::string>{"You have the latest version."});
  // Both kinds of check fetch the manifest; only the interactive one shows the result.
  EXPECT_EQ(service->requests("murmelo/latest.json").size(), 2u);
}

TEST_F(UpdaterTest, InstallsASignedNewerVersionAndRestartsIntoItWithTheSameArguments) {
  publish_signed_release();
  EXPECT_EQ(check(/*interactive=*/false), UpdateOutcome::kRestarting);
  EXPECT_EQ(bodies(), std::vector<std::string>{"Installing update 0.6.0…"});
  EXPECT_EQ(installed_version(), "0.6.0\n");
  EXPECT_EQ(beside(), std::vector<std::string>{"murmelo"});
  EXPECT_EQ(steps, (std::vector<std::string>{"restore", "restart"}));
  ASSERT_EQ(restarted_with, program_dir / "murmelo");

  // The restart itself: the new program in place of a process, with the arguments it had.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)platform::replace_process(restarted_with, {"--hidden", "two words"});
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Exit code 0 and the started file show that the 0.6.0 script ran with both arguments.
  EXPECT_EQ(read_file(root / "started"), "0.6.0 --hidden two words\n");
}

TEST_F(UpdaterTest, AnUpdateDuringADictationGivesTheSoundBackBeforeTheRestart) {
  audio::Recording dictation;
  dictation.mode = RecordingKind::kDictation;
  audio::RecordingSlot recording;
  recording.set(dictation);
  // mute_output_later waits on the fake clock; once it waits, advancing by kDelay lets it mute, so
  // the sound is off before the check.
  auto muting = std::async(std::launch::async, [&] { mute.mute_output_later(recording); });
  ASSERT_TRUE(eventually([&] { return clock.waiters() > 0; }));
  clock.advance(sysaudio::OutputMute::kDelay);
  muting.get();
  ASSERT_EQ(volume.state(), true);

  publish_signed_release();
  EXPECT_EQ(check(/*interactive=*/false), UpdateOutcome::kRestarting);
  // At the restart call the volume is already back on, and the mute no longer counts as its own.
  EXPECT_EQ(muted_at_restart, false);
  EXPECT_FALSE(mute.muted_by_us());
}

TEST_F(UpdaterTest, EveryFailureLeavesTheRunningVersionAndSpeaksOnlyToTheTray) {
  const std::string archive = make_release("0.6.0", kNewProgram);
  const testing::TestSigner stranger;
  const std::string installing = "Installing update 0.6.0…";
  const std::string check_failed = "Could not check for updates. Please try again later.";
  const std::string install_failed = "The update could not be installed. Please try again later.";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    UpdateOutcome outcome;
    std::vector<std::string> interactive;  // what the tray's check shows; start-up: see below
  };
  const std::vector<Case> cases = {
      {"bad signature",
       [&] {
         const std::string other = make_release("0.6.0", "#!/bin/sh\nexit 3\n");
         // A valid signature from the right key, but over a different archive.
         publish(archive, signer.sign(other));
       },
       UpdateOutcome::kInstallFailed,
       {installing, install_failed}},
      {"signed with another key",
       [&] { publish(archive, stranger.sign(archive, false, "murmelo 0.6.0 linux-x86_64")); },
       UpdateOutcome::kInstallFailed,
       {installing, install_failed}},
      {"truncated download",
       [&] {
         publish(archive, release_signature(archive));
         // The archive request gets only half its bytes.
         service->queue_answer(std::string("murmelo/releases/") + kArchiveName,
                               local_service::Answer::usual().cut_after(archive.size() / 2));
       },
       UpdateOutcome::kInstallFailed,
       {installing, install_failed}},
      {"download that stalls",
       [&] {
         publish(archive, release_signature(archive));
         // After 100 bytes the answer holds for 20,000 ms, well past the 2000 ms stall limit that
         // check() sets.
         service->queue_answer(std::string("murmelo/releases/") + kArchiveName,
                               local_service::Answer::usual().cut_after(100, Millis(20'000)));
       },
       UpdateOutcome::kInstallFailed,
       {installing, install_failed}},
      {"signed archive that is not a self-updating copy",
       [&] {
         // No marker or VERSION inside, so what it would install could not update itself.
         const std::string bare = testing::make_tar_gz(
             {{"murmelo/murmelo", testing::ArchiveEntry::Kind::kFile, kNewProgram, 0755}});
         publish(bare, release_signature(bare));
       },
       UpdateOutcome::kInstallFailed,
       {installing, install_failed}},
      {"manifest without this platform",
       [&] { publish(archive, release_signature(archive), "windows-x86_64"); },
       UpdateOutcome::kCheckFailed,
       {check_failed}},
      {"manifest that is not JSON",
       [&] {
         service->queue_answer("murmelo/latest.json", local_service::Answer::raw(200, "<html>"));
       },
       UpdateOutcome::kCheckFailed,
       {check_failed}},
      {"service error",
       [&] { service->queue_answer("murmelo/latest.json", local_service::Answer::raw(503, "")); },
       UpdateOutcome::kCheckFailed,
       {check_failed}},
      {"unreachable service",
       [&] { service.reset(); },
       UpdateOutcome::kCheckFailed,
       {check_failed}},
  };
  for (const Case& c : cases) {
    for (const bool interactive : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (interactive ? ", from the tray" : ", at start-up"));
      // The unreachable case left no service; running SetUp again brings one back before the next
      // pass.
      if (!service) SetUp();
      c.prepare();
      const std::size_t before = notifier.shown().size();
      EXPECT_EQ(check(interactive), c.outcome);
      std::vector<std::string> shown = bodies();
      // Drops the notices of earlier passes, since the notifier keeps all of them.
      shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(before));
      std::vector<std::string> expected = c.interactive;
      // At start-up only the notice of an install in progress is shown.
      if (!interactive) std::erase_if(expected, [&](const auto& b) { return b != installing; });
      EXPECT_EQ(shown, expected);
      // Whatever failed, the running version stays, nothing is left beside the folder, and neither
      // action ran.
      EXPECT_EQ(installed_version(), std::string(kRunning) + "\n");
      EXPECT_EQ(beside(), std::vector<std::string>{"murmelo"});
      EXPECT_TRUE(steps.empty());
    }
  }
}

// The manifest says 0.6.0; the signature, which the manifest cannot change, says what the archive
// really is. Only a signature naming that same version, newer than this copy, for this platform,
// lets it in.
TEST_F(UpdaterTest, AReleaseIsInstalledOnlyAsTheVersionAndPlatformItsSignatureNames) {
  const std::string installing = "Installing update 0.6.0…";
  const std::string install_failed = "The update could not be installed. Please try again later.";
  // A genuine older release, signed as what it is: served as 0.6.0 it would be installed at every
  // start, since the running version would never reach the one announced.
  const std::string older = make_release("0.5.3", "#!/bin/sh\n");
  const std::string newer = make_release("0.6.0", kNewProgram);
  struct Case {
    const char* name;
    std::string archive;
    std::string signature;
  };
  const std::vector<Case> cases = {
      {"an older signed release announced as newer", older, release_signature(older, "0.5.3")},
      {"the running version announced as newer", older, release_signature(older, kRunning)},
      {"signed for another platform", newer, release_signature(newer, "0.6.0", "windows-x86_64")},
      {"signed as another version than the manifest's", newer, release_signature(newer, "0.7.0")},
      {"a trusted comment that names no release", newer, signer.sign(newer)},
  };
  // Each case publishes its archive under the manifest's 0.6.0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.archive, c.signature);
    const std::size_t before = notifier.shown().size();
    // The refusal comes after the install notice, so both notices are shown.
    EXPECT_EQ(check(/*interactive=*/true), UpdateOutcome::kInstallFailed);
    std::vector<std::string> shown = bodies();
    shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(shown, (std::vector<std::string>{installing, install_failed}));
    EXPECT_EQ(installed_version(), std::string(kRunning) + "\n");
    EXPECT_EQ(beside(), std::vector<std::string>{"murmelo"});
    EXPECT_TRUE(steps.empty());
  }

  // The genuine release still installs after the refusals, so they left the copy unchanged.
  publish(newer, release_signature(newer));
  EXPECT_EQ(check(/*interactive=*/false), UpdateOutcome::kRestarting);
  EXPECT_EQ(installed_version(), "0.6.0\n");
}

TEST_F(UpdaterTest, ACopyLeftToThePackageManagerOnlyHearsOfTheNewVersion) {
  publish_signed_release();
  EXPECT_EQ(check(/*interactive=*/false, /*self_updating=*/false),
            UpdateOutcome::kAvailableElsewhere);
  EXPECT_TRUE(bodies().empty());
  EXPECT_EQ(check(/*interactive=*/true, /*self_updating=*/false),
            UpdateOutcome::kAvailableElsewhere);
  EXPECT_EQ(bodies(),
            std::vector<std::string>{
                "Murmelo 0.6.0 is available. Please update it with your package manager."});
  // A copy left to the package manager never downloads the archive, even when the tray asks.
  EXPECT_TRUE(service->requests(std::string("murmelo/releases/") + kArchiveName).empty());
  EXPECT_EQ(installed_version(), std::string(kRunning) + "\n");
}

// Both checks run on their own threads against one Updater.
TEST_F(UpdaterTest, TwoChecksAtOnceInstallOnce) {
  publish_signed_release();
  UpdaterConfig config;
  config.current_version = kRunning;
  config.platform_key = "linux-x86_64";
  config.public_key = signer.public_key();
  config.program_dir = program_dir;
  std::atomic<int> restarts{0};
  Updater updater(*client, config,
                  UpdaterActions{notifier, {}, [&](const fs::path&) { ++restarts; }});
  auto first =
      std::async(std::launch::async, [&] { return updater.check_for_update(CheckKind::kSilent); });
  auto second = std::async(std::launch::async,
                           [&] { return updater.check_for_update(CheckKind::kInteractive); });
  const UpdateOutcome a = first.get();
  const UpdateOutcome b = second.get();
  EXPECT_EQ(restarts.load(), 1);
  // Exactly one of the two checks installs and restarts; the other gets a different outcome.
  EXPECT_TRUE((a == UpdateOutcome::kRestarting) != (b == UpdateOutcome::kRestarting));
  EXPECT_EQ(installed_version(), "0.6.0\n");
  EXPECT_EQ(beside(), std::vector<std::string>{"murmelo"});
}

TEST(Install, OnlyAMarkedWritableCopyUpdatesItself) {
  const testing::TempDir root;
  const fs::path dir = root / "murmelo";
  fs::create_directory(dir);
  // A folder without the marker does not update itself, and neither does a missing folder or an
  // empty path.
  EXPECT_FALSE(updates_itself(dir));
  testing::write_file(dir / kSelfUpdateMarker, "linux-x86_64\n");
  EXPECT_TRUE(updates_itself(dir));
  EXPECT_FALSE(updates_itself(root / "missing"));
  EXPECT_FALSE(updates_itself(""));
  if (geteuid() != 0) {  // root may write anywhere
    // With the parent folder readable and searchable but not writable, the marked folder no longer
    // counts as self-updating.
    fs::permissions(root.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(updates_itself(dir));
    // Gives write permission back so the temporary folder can be removed.
    fs::permissions(root.path(), fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace murmelo::update
