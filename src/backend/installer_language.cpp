#include "backend/installer_language.h"

#include <array>
#include <optional>
#include <utility>

#include "base/text.h"
#include "store/file_io.h"

namespace murmelo::backend {
namespace {

// Only the languages the installer offers; other identifiers fall back to the system language.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kLanguages{{
    {"1026", "bg"},
    {"1049", "ru"},
    {"1036", "fr"},
    {"1031", "de"},
    {"1034", "es"},
    {"3082", "es"},
    {"1040", "it"},
    {"1055", "tr"},
    {"1032", "el"},
    {"1025", "ar"},
    {"1081", "hi"},
    {"1041", "ja"},
    {"1053", "sv"},
    {"1044", "no"},
    {"2068", "no"},
    {"1033", "en"},
}};

// A real file holds four digits and perhaps a line break; anything longer is not ours.
constexpr std::uintmax_t kLongestFile = 64;

}  // namespace

std::string installer_language_code(std::string_view identifier) {
  for (const auto& [id, code] : kLanguages) {
    if (identifier == id) return std::string(code);
  }
  return "";
}

std::string read_installer_language(const std::filesystem::path& executable_dir) {
  if (executable_dir.empty()) return "";
  const std::filesystem::path file = executable_dir / kInstallerLanguageFile;
  const std::optional<std::string> bytes = store::read_whole_file(file, kLongestFile);
  if (!bytes || !text::is_valid_utf8(*bytes)) return "";
  return installer_language_code(text::trim(*bytes));
}

}  // namespace murmelo::backend
