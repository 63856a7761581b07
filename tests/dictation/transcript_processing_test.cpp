// Transcript processing against the local service: snippets whole and inside the text, the rules
// for rewriting and translating and their fallbacks, and the dictionary's whole-word corrections.

#include "dictation/transcript_processing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "processing_fixture.h"

namespace murmelo::testing {
namespace {

using dictation::process_transcript;
using local_service::Answer;
using store::EntryTable;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kAddress = "Example Street 5\n1234 Town";

class Processing : public ProcessingFixture {
 protected:
  std::string process(std::string_view raw, std::string_view target = "",
                      std::string_view category = "email", std::string_view app = "Mail") {
    auto text_services = services();
    return process_transcript(text_services, raw, app, category, target, options);
  }

  store::Settings options;  // polish on, cleanup "medium"
};

TEST_F(Processing, AWholeUtteranceSnippetIsTheTextInAnyCaseAndPunctuation) {
  add_entry(EntryTable::kSnippets, "my address", kAddress);
  // Nothing after a whole-utterance snippet changes it, the dictionary included.
  add_entry(EntryTable::kDictionary, "Town", "City");
  for (const char* raw :
       {"my address", "My address.", "MY ADDRESS!", "  my, address?\n", "My… Address"}) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(process(raw), kAddress);
  }
  EXPECT_THAT(polish_bodies(), IsEmpty());
  // Other words around it make it a phrase inside a text instead.
  EXPECT_NE(process("my address please"), kAddress);
}

TEST_F(Processing, APhraseSnippetInsideTheTextKeepsItsPlaceThroughTheRewrite) {
  add_entry(EntryTable::kSnippets, "my address", kAddress);
  EXPECT_EQ(process("please send it to my address today"),
            std::string("Please send it to ") + kAddress + " today.");
  const auto bodies = polish_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  // The service never sees the phrase, only the placeholder in its place.
  EXPECT_EQ(bodies[0]["text"], "please send it to  [[S1]]  today");

  // Inside a text the phrase matches only in its stored case.
  EXPECT_EQ(process("please send it to My address today"), "Please send it to My address today.");
  EXPECT_EQ(polish_bodies()[1]["text"], "please send it to My address today");
}

TEST_F(Processing, SnippetsAreNumberedInListOrderAndAllComeBack) {
  add_entry(EntryTable::kSnippets, "sign off", "Best regards,\nAnna");
  add_entry(EntryTable::kSnippets, "my address", kAddress);  // newer: number 1
  options.polish = false;
  // Each snippet stands between single spaces of its own, which stay when nothing rewrites them.
  EXPECT_EQ(process("my address then sign off"),
            std::string(kAddress) + "  then  Best regards,\nAnna");
  options.polish = true;
  service->queue_answer("app/polish",
                        Answer::json_answer(200, {{"text", "[[S2]] and then [[S1]]"}}));
  EXPECT_EQ(process("my address and then sign off"),
            std::string("Best regards,\nAnna and then ") + kAddress);
  EXPECT_EQ(polish_bodies()[0]["text"], "[[S1]]  and then  [[S2]]");
}

TEST_F(Processing, ARewriteThatLosesAPlaceholderIsDiscarded) {
  add_entry(EntryTable::kSnippets, "my address", kAddress);
  add_entry(EntryTable::kDictionary, "today", "tomorrow");
  service->queue_answer("app/polish",
                        Answer::json_answer(200, {{"text", "Please send it today."}}));
  // The unrewritten text with the snippet in place, and still corrected by the dictionary.
  EXPECT_EQ(process("please send it to my address today"),
            std::string("please send it to  ") + kAddress + "  tomorrow");
  EXPECT_THAT(events.statuses(), IsEmpty());
}

TEST_F(Processing, PolishingNeedsFourWordsPolishOnAndACleanupLevel) {
  struct Case {
    const char* name;
    const char* raw;
    bool polish;
    const char* cleanup;
    bool sent;
  };
  const Case cases[] = {
      {"three words", "um the door", true, "high", false},
      {"four words", "um open the door", true, "high", true},
      {"four words, runs of white space", "  um\topen the\n door ", true, "light", true},
      {"polish off", "um open the door", false, "high", false},
      {"cleanup none", "um open the door", true, "none", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service->clear_requests();
    options.polish = c.polish;
    options.cleanup = c.cleanup;
    const std::string text = process(c.raw, "", "work", "Slack");
    const auto bodies = polish_bodies();
    if (!c.sent) {
      EXPECT_EQ(text, c.raw);
      EXPECT_THAT(bodies, IsEmpty());
      continue;
    }
    EXPECT_EQ(text, "Open the door.");  // the local service drops fillers and ends the sentence
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["level"], c.cleanup);
    EXPECT_EQ(bodies[0]["translate"], "");
    EXPECT_EQ(bodies[0]["style"], "casual");  // the default style of "work"
    EXPECT_EQ(bodies[0]["app"], "Slack");
  }
  EXPECT_THAT(events.statuses(), IsEmpty());
}

TEST_F(Processing, AFailedPolishLeavesTheTextSilently) {
  for (const Answer& answer : {Answer::json_answer(503, {{"error", "Busy."}}),
                               Answer::json_answer(200, {{"text", " \n "}}),
                               Answer::json_answer(200, {{"note", "no text"}})}) {
    service->queue_answer("app/polish", answer);
    EXPECT_EQ(process("um open the door"), "um open the door");
  }
  EXPECT_EQ(polish_bodies().size(), 3u);
  EXPECT_THAT(events.statuses(), IsEmpty());
}

TEST_F(Processing, TranslationIgnoresCleanupNoneAndSendsLevelLight) {
  options.cleanup = "none";
  options.polish = false;
  service->queue_answer("app/polish", Answer::json_answer(200, {{"text", "Hallo Welt"}}));
  EXPECT_EQ(process("hello world", " de "), "Hallo Welt");
  const auto bodies = polish_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["level"], "light");
  EXPECT_EQ(bodies[0]["translate"], "de");
  EXPECT_EQ(bodies[0]["style"], "formal");  // the default style of "email"
  EXPECT_THAT(events.statuses(), IsEmpty());

  // With a cleanup level the translation carries it; a two-word text is translated all the same.
  options.cleanup = "high";
  service->queue_answer("app/polish", Answer::json_answer(200, {{"text", "Bonjour"}}));
  EXPECT_EQ(process("hello", "fr"), "Bonjour");
  EXPECT_EQ(polish_bodies()[1]["level"], "high");
}

TEST_F(Processing, AFailedTranslationIsReportedAndTheUntranslatedTextGoesOn) {
  add_entry(EntryTable::kDictionary, "sequel", "SQL");
  for (const Answer& answer :
       {Answer::json_answer(503, {{"error", "Busy."}}), Answer::json_answer(200, {{"text", "  "}}),
        Answer::json_answer(200, json::object())}) {
    events.clear();
    service->queue_answer("app/polish", answer);
    EXPECT_EQ(process("query the sequel server", "de"), "query the SQL server");
    EXPECT_THAT(events.statuses(), ElementsAre("error/translate_failed"));
  }
  // Without a device token no request is made, and the translation is missing all the same.
  events.clear();
  credentials.set(std::nullopt);
  EXPECT_EQ(process("query the sequel server", "de"), "query the SQL server");
  EXPECT_THAT(events.statuses(), ElementsAre("error/translate_failed"));
  EXPECT_EQ(polish_bodies().size(), 3u);
}

TEST_F(Processing, DictionaryCorrectsWholeWordsAndInsertsReplacementsLiterally) {
  options.polish = false;
  add_entry(EntryTable::kDictionary, "sequel", "SQL");
  add_entry(EntryTable::kDictionary, "price", "$1");
  add_entry(EntryTable::kDictionary, "group", "\\0 and ${0}");
  add_entry(EntryTable::kDictionary, "keep", "");  // only a context term: changes nothing
  EXPECT_EQ(process("sequel sequels presequel sequel, keep the price per group sequel"),
            "SQL sequels presequel SQL, keep the $1 per \\0 and ${0} SQL");
  // Case-sensitive like snippet phrases.
  EXPECT_EQ(process("Sequel"), "Sequel");
}

TEST_F(Processing, PhrasesMatchAtUnicodeWordBoundaries) {
  options.polish = false;
  add_entry(EntryTable::kDictionary, "über", "ueber");
  add_entry(EntryTable::kDictionary, "straße", "Strasse");
  add_entry(EntryTable::kSnippets, "café olé", "Café Olé, Hauptplatz 1");
  EXPECT_EQ(process("über die straße zur straßenbahn, überall"),
            "ueber die Strasse zur straßenbahn, überall");
  EXPECT_EQ(process("treffen im café olé heute"), "treffen im  Café Olé, Hauptplatz 1  heute");
  EXPECT_EQ(process("treffen im café oléander"), "treffen im café oléander");
}

TEST(ReplacePhrase, MatchesWholeWordsLiterally) {
  struct Case {
    const char* text;
    const char* phrase;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"use v1.2 now", "v1.2", "use X now"},
      {"use v1x2 now", "v1.2", std::nullopt},  // the dot is no wildcard
      {"I like c++", "c++", "I like X"},       // at the very end of the text
      {"(a|b)", "(a|b)", "X"},                 // the whole text; never "(X|X)"
      {"a or b", "(a|b)", std::nullopt},
      {"say hi there", "  hi  ", "say X there"},
      {"hi there", "", std::nullopt},
      {"hi there", " \t", std::nullopt},
      {"ΣΊΣΥΦΟΣ σίσυφος", "σίσυφος", "ΣΊΣΥΦΟΣ X"},
      {"naïve naïveté", "naïve", "X naïveté"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.phrase);
    EXPECT_EQ(dictation::replace_phrase(c.text, c.phrase, "X"), c.expected);
  }
}

TEST(SnippetKey, KeepsLettersDigitsAndSingleSpacesInLowerCase) {
  EXPECT_EQ(dictation::snippet_key("  My,  Address\tNo. 5!  "), "my address no 5");
  EXPECT_EQ(dictation::snippet_key("ÜBER-Straße"), "überstraße");
  EXPECT_EQ(dictation::snippet_key("?! …"), "");
}

}  // namespace
}  // namespace murmelo::testing
