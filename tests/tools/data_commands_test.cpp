// murmeloctl entries, add-entry, stats, pending and export-audio, run as built on temporary
// folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/ctl_runner.h"

namespace murmelo {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

using testing::CtlRun;

// Each test gets two fresh temporary folders. data_ is the data folder handed to murmeloctl, and
// io_ is passed along with each run and also holds the export targets, so no test sees files left
// by another.
class DataCommands : public ::testing::Test {
 protected:
  // Runs murmeloctl on this test's data folder.
  CtlRun run(const std::vector<std::string>& args) {
    // --data-dir is put ahead of the command words, so every call made through run() works on
    // data_ and never on a default folder.
    std::vector<std::string> words = {"--data-dir", data_.path().string()};
    words.insert(words.end(), args.begin(), args.end());
    return testing::run_murmeloctl(words, io_.path());
  }

  TempDir io_;
  TempDir data_;
};

// Every malformed command line must fail the same way: exit code 1, nothing on stdout, and a
// message on stderr starting with "murmeloctl: ". The cases cover missing and surplus arguments
// and recording ids that are not plain digits: a suffix ("5x"), a path ("../5") and the empty
// string.
TEST_F(DataCommands, ArgumentErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"entries"},
      {"entries", "dictionary", "extra"},
      {"add-entry", "dictionary"},
      {"add-entry", "dictionary", "a", "b", "c"},
      {"stats", "now"},
      {"pending", "all"},
      {"export-audio", "5"},
      {"export-audio", "5x", "out.wav"},
      {"export-audio", "../5", "out.wav"},
      {"export-audio", "", "out.wav"},
  };
  for (const auto& args : cases) {
    // The trace names the command and how many words follow it, e.g. "add-entry with 4 arguments"
    // for the fourth case, because the failure message alone would not say which case broke.
    SCOPED_TRACE(args[0] + " with " + std::to_string(args.size() - 1) + " arguments");
    const CtlRun r = run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("murmeloctl: ")) << r.err;
  }
}

// A fresh folder lists an empty dictionary as "[]". Later listings show the entries that were
// added, highest id first.
TEST_F(DataCommands, EntriesAndAddEntry) {
  EXPECT_EQ(run({"entries", "dictionary"}).out, "[]\n");

  struct Case {
    std::vector<std::string> args;
    int code;
    const char* err;
  };
  // The "snippet" case shows the singular is not the snippet list: its entry turns up in the
  // dictionary as id 2, with the phrase "  teh " trimmed to "teh".
  const std::vector<Case> cases = {
      {{"add-entry", "dictionary", "Quorvane"}, 0, ""},
      {{"add-entry", "snippet", "  teh ", "the"}, 0, ""},  // the singular is the dictionary
      {{"add-entry", "snippets", "my address"}, 1, "murmeloctl: A snippet needs text.\n"},
      {{"add-entry", "snippets", "   ", "x"}, 1, "murmeloctl: Invalid entry.\n"},
      {{"add-entry", "dictionary", std::string(201, 'x')}, 1, "murmeloctl: Invalid entry.\n"},
      {{"add-entry", "snippets", "sig", "Kind regards,\nAna"}, 0, ""},
  };
  for (const Case& c : cases) {
    const CtlRun r = run(c.args);
    // The phrase, the third word, identifies which case failed.
    EXPECT_EQ(r.code, c.code) << c.args[2];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }

  const CtlRun dictionary = run({"entries", "dictionary"});
  ASSERT_EQ(dictionary.code, 0) << dictionary.err;
  // Ids are counted per list: the dictionary holds ids 1 and 2, and the first snippet is id 1
  // again.
  EXPECT_EQ(dictionary.out, R"([{"id":2,"phrase":"teh","replacement":"the"},)"
                            R"({"id":1,"phrase":"Quorvane","replacement":""}])"
                            "\n");
  // Only the exact lower-case "snippets" selects the snippet list. "Snippets" lists the
  // dictionary, just as "snippet" added to it.
  EXPECT_EQ(run({"entries", "Snippets"}).out, dictionary.out);
  EXPECT_EQ(run({"entries", "snippets"}).out,
            "[{\"id\":1,\"phrase\":\"sig\",\"replacement\":\"Kind regards,\\nAna\"}]\n");
}

// Even an empty folder gets the full stats shape: a zero count, an empty categories object and 182
// heat entries.
TEST_F(DataCommands, StatsOfAFreshFolder) {
  const CtlRun r = run({"stats"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The raw text is checked before parsing because the "0.0" spellings tested below would be lost
  // once parsed into numbers.
  ASSERT_TRUE(r.out.ends_with("}\n"));
  const auto stats = nlohmann::json::parse(r.out);
  EXPECT_EQ(stats["count"], 0);
  EXPECT_EQ(stats["categories"], nlohmann::json::object());
  EXPECT_EQ(stats["heat"].size(), 182u);
  // Whole numbers that the page receives with a fraction.
  EXPECT_NE(r.out.find("\"minutes\":0.0,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"wpm\":0.0"), std::string::npos) << r.out;
}

// Queue files are ordered by their "created" value, not by file name. 200.json (created 300) comes
// after 100.json (created 150). The whole-number seconds value 2 is printed back as 2.0.
TEST_F(DataCommands, PendingListsTheQueueOldestFirst) {
  EXPECT_EQ(run({"pending"}).out, "[]\n");
  const auto folder = data_ / "pending";
  write_file(
      folder / "200.json",
      R"({"id":"200","kind":"meeting","created":300,"app":"Zoom","category":"work","seconds":90.5})");
  write_file(
      folder / "100.json",
      R"({"id":"100","kind":"dictation","created":150,"app":"","category":"other","seconds":2})");
  // The unreadable file is left out of the list, and the command still exits with 0.
  write_file(folder / "300.json", "{broken");
  const CtlRun r = run({"pending"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(
      r.out,
      R"([{"id":"100","kind":"dictation","created":150,"app":"","category":"other","seconds":2.0},)"
      R"({"id":"200","kind":"meeting","created":300,"app":"Zoom","category":"work","seconds":90.5}])"
      "\n");
}

// Recording 5 is copied byte for byte. The missing recording 6 gives a fixed message and creates
// no target file. A target in a missing folder gives the system's error text.
TEST_F(DataCommands, ExportAudioWritesTheKeptRecording) {
  std::string wav = "RIFF";
  // The 1000 bytes run through every byte value from 0 to 255, zero included, so the comparison
  // proves a binary-exact copy.
  for (int i = 0; i < 1000; ++i) wav += static_cast<char>(i % 256);
  std::filesystem::create_directories(data_ / "recordings");
  write_file(data_ / "recordings" / "5.wav", wav);

  const auto target = io_ / "copy.wav";
  const CtlRun r = run({"export-audio", "5", target.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(target), wav);

  const CtlRun gone = run({"export-audio", "6", (io_ / "none.wav").string()});
  EXPECT_EQ(gone.code, 1);
  EXPECT_EQ(gone.err, "murmeloctl: The recording is no longer on this computer.\n");
  // The failed export leaves no empty file behind.
  EXPECT_FALSE(std::filesystem::exists(io_ / "none.wav"));

  const CtlRun unwritable = run({"export-audio", "5", (io_ / "no-such-folder" / "x.wav").string()});
  EXPECT_EQ(unwritable.code, 1);
  // The check matches the operating system's wording, because the error text comes from the failed
  // write, not from murmeloctl.
  EXPECT_NE(unwritable.err.find("No such file or directory"), std::string::npos) << unwritable.err;
}

}  // namespace
}  // namespace murmelo
