/*
 * Tests that the built-in UI texts match the language files in MURMELO_UI_TEXTS_DIR. The language
 * list must equal the set of .js files other than languages.js, with English first. Every key's
 * text in every language must equal that file's string byte for byte. Codes with no file must get
 * the English texts.
 */
#include "base/ui_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace murmelo {
namespace {

// UiText::kCount follows the last key, so 0 to kCount−1 walks every key.
constexpr auto kUiTextCount = static_cast<std::size_t>(UiText::kCount);

const std::filesystem::path kTextsDir = MURMELO_UI_TEXTS_DIR;

// A language file as the pages load it: `MURM_T.<code> = ` + a JSON object + ";\n".
nlohmann::json language_file(std::string_view code) {
  // The file is read in binary so the bytes are compared exactly, with no newline translation.
  std::ifstream in(kTextsDir / (std::string(code) + ".js"), std::ios::binary);
  const std::string source{std::istreambuf_iterator<char>(in), {}};
  const std::string prefix = "MURM_T." + std::string(code) + " = ";
  EXPECT_TRUE(source.starts_with(prefix) && source.ends_with(";\n")) << code;
  // A file shorter than its prefix plus ";\n" yields an empty object, which keeps the substr below
  // in range. The key checks then fail.
  if (source.size() < prefix.size() + 2) return nlohmann::json::object();
  // Drops the prefix and the two trailing characters ";\n".
  return nlohmann::json::parse(source.substr(prefix.size(), source.size() - prefix.size() - 2));
}

TEST(UiTexts, CarryEveryLanguageFileEnglishFirst) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(kTextsDir)) {
    const std::filesystem::path& path = entry.path();
    // languages.js is not a language table, so it is skipped.
    if (path.extension() == ".js" && path.filename() != "languages.js") {
      files.insert(path.stem().string());
    }
  }
  const auto languages = ui_text_languages();
  EXPECT_EQ(std::set<std::string>(languages.begin(), languages.end()), files);
  ASSERT_FALSE(languages.empty());
  EXPECT_EQ(languages.front(), "en");
}

TEST(UiTexts, AreTheLanguageFilesTextsByteForByte) {
  for (std::string_view code : ui_text_languages()) {
    const nlohmann::json table = language_file(code);
    for (std::size_t n = 0; n < kUiTextCount; ++n) {
      const auto key = static_cast<UiText>(n);
      const std::string name(ui_text_key(key));
      // A missing or non-string key stops this test at once.
      ASSERT_TRUE(table.contains(name) && table[name].is_string()) << code << "." << name;
      EXPECT_EQ(ui_text(code, key), table[name].get<std::string>()) << code << "." << name;
    }
  }
}

TEST(UiTexts, EnglishForEveryLanguageWithoutAFile) {
  // None of these codes names a language file, so each must give English for every key.
  for (const char* other : {"", "auto", "nb", "DE", "de-AT", "zz"}) {
    for (std::size_t n = 0; n < kUiTextCount; ++n) {
      const auto key = static_cast<UiText>(n);
      EXPECT_EQ(ui_text(other, key), ui_text("en", key)) << other;
    }
  }
}

}  // namespace
}  // namespace murmelo
