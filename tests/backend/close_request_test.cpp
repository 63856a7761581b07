/*
 * Tests the notice shown when the window is closed and what handling a close request does.
 * close_notice gives a translated title and body for a fixed set of exact language codes and the
 * English text for anything else. The fixture connects handle_close_request to the real settings
 * store in a temporary folder, a fake notifier and two counters for hiding and exiting. Each test
 * then checks the returned outcome, what the notifier was asked to show, and what reached the
 * settings file on disk.
 */
#include "backend/close_request.h"

#include <gtest/gtest.h>

#include <string>

#include "backend/close_notice.h"
#include "base/guarded.h"
#include "fakes/fake_notifier.h"
#include "store/settings.h"
#include "support/temp_dir.h"

namespace murmelo::backend {
namespace {

using testing::FakeNotifier;
using testing::TempDir;

TEST(CloseNotice, FollowsTheInterfaceLanguageWithEnglishForTheRest) {
  const Notice english = close_notice("");
  EXPECT_EQ(english.title, "Murmelo is still running");
  EXPECT_EQ(english.body,
            "Your dictation shortcut still works. Open the app from its icon in the panel.");
  EXPECT_EQ(close_notice("de").title, "Murmelo läuft weiter");
  // Matching is exact on the whole code: an upper-case code or a regional tag such as "de-AT" gets
  // English, as does a language with no translation.
  for (const char* other : {"auto", "pt", "en", "DE", "de-AT", "zz"}) {
    const Notice notice = close_notice(other);
    EXPECT_EQ(notice.title, english.title) << other;
    EXPECT_EQ(notice.body, english.body) << other;
  }
  for (const char* language :
       {"bg", "ru", "fr", "de", "es", "it", "tr", "el", "ar", "hi", "ja", "sv", "no"}) {
    const Notice notice = close_notice(language);
    EXPECT_NE(notice.title, english.title) << language;
    EXPECT_NE(notice.body, english.body) << language;
    // Every translated title still carries the product name.
    EXPECT_NE(notice.title.find("Murmelo"), std::string::npos) << language;
    EXPECT_FALSE(notice.body.empty()) << language;
  }
}

// Against the real settings file in a fresh data folder.
class CloseRequest : public ::testing::Test {
 protected:
  // The four actions, in order, are the save callback, the notifier, hide and exit. Saving goes
  // through store::save_settings into data_dir_ and settings_, so a test can make the save fail by
  // changing data_dir_ before calling close().
  CloseRequestActions actions() {
    return {[this](store::Settings next) {
              return store::save_settings(data_dir_, settings_, std::move(next));
            },
            notifier_, [this] { ++hides_; }, [this] { ++exits_; }};
  }
  // The handler is given a snapshot copy of the settings, so each call decides from the settings
  // as they were before that close.
  CloseOutcome close() { return handle_close_request(settings_.copy(), actions()); }

  TempDir dir_;
  // Members are initialised in declaration order, so dir_ already exists when its path is taken
  // here.
  std::filesystem::path data_dir_ = dir_.path();
  Guarded<store::Settings> settings_;
  FakeNotifier notifier_;
  int hides_ = 0;
  int exits_ = 0;
};

TEST_F(CloseRequest, FirstCloseHidesAndTellsOnceInTheInterfaceLanguage) {
  settings_.with([](store::Settings& s) { s.ui_language = "de"; });
  EXPECT_EQ(close(), CloseOutcome::hidden);
  ASSERT_EQ(notifier_.shown().size(), 1u);
  EXPECT_EQ(notifier_.shown()[0].title, close_notice("de").title);
  EXPECT_EQ(notifier_.shown()[0].body, close_notice("de").body);
  EXPECT_TRUE(settings_.copy().tray_hint_shown);
  // Loading from disk shows that the flag was saved to the file, not only kept in memory.
  EXPECT_TRUE(store::load_settings(data_dir_).settings.tray_hint_shown);

  // On the second close the hint is already marked as shown: the window hides again and the
  // notifier stays at one notice.
  EXPECT_EQ(close(), CloseOutcome::hidden);
  EXPECT_EQ(notifier_.shown().size(), 1u);
  EXPECT_EQ(hides_, 2);
  EXPECT_EQ(exits_, 0);
}

TEST_F(CloseRequest, AFailedSaveTellsAgainNextTime) {
  // Saving into a folder that does not exist fails. The flag therefore stays false and the notice
  // is shown again on the next close. "pt" has no translation, so the notice is in English.
  data_dir_ = dir_ / "missing" / "folder";
  settings_.with([](store::Settings& s) { s.ui_language = "pt"; });
  EXPECT_EQ(close(), CloseOutcome::hidden);
  EXPECT_FALSE(settings_.copy().tray_hint_shown);
  EXPECT_EQ(close(), CloseOutcome::hidden);
  ASSERT_EQ(notifier_.shown().size(), 2u);
  EXPECT_EQ(notifier_.shown()[1].title, "Murmelo is still running");
}

TEST_F(CloseRequest, WithCloseToTrayOffItExitsWithoutHidingOrTelling) {
  settings_.with([](store::Settings& s) { s.close_to_tray = false; });
  EXPECT_EQ(close(), CloseOutcome::exited);
  EXPECT_EQ(exits_, 1);
  EXPECT_EQ(hides_, 0);
  EXPECT_TRUE(notifier_.shown().empty());
  // When close-to-tray is off, nothing is saved, so no settings file is created.
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "settings.json"));
}

}  // namespace
}  // namespace murmelo::backend
