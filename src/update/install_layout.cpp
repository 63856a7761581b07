/*
 * Builds and recognizes the names of staging folders beside a program's folder,
 * ".<name>.update-<pid>-<unique>". staging_name composes one; staging_owner strips the prefix for
 * a given program name and reads back the positive process id that made it; program_dir_of works
 * the other way, taking the program's name out of the folder above an executable and checking it
 * with staging_owner.
 */
#include "update/install_layout.h"

#include <algorithm>
#include <charconv>

#include "base/path_text.h"

namespace murmelo::update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStagingInfix = ".update-";

// Empty text is refused, so a name ending right after ".update-" is no staging folder.
bool digits_and_hyphens(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
}

// The part after ".<program_name>.update-", when `name` starts so; nothing otherwise.
std::optional<std::string_view> staging_suffix(std::string_view name,
                                               std::string_view program_name) {
  if (program_name.empty() || !name.starts_with('.')) return std::nullopt;
  name.remove_prefix(1);
  if (!name.starts_with(program_name)) return std::nullopt;
  name.remove_prefix(program_name.size());
  if (!name.starts_with(kStagingInfix)) return std::nullopt;
  name.remove_prefix(kStagingInfix.size());
  if (!digits_and_hyphens(name)) return std::nullopt;
  return name;
}

}  // namespace

std::string staging_name(const fs::path& program_dir, long pid, std::string_view unique) {
  return "." + path_utf8(program_dir.filename()) + std::string(kStagingInfix) +
         std::to_string(pid) + "-" + std::string(unique);
}

std::optional<long> staging_owner(std::string_view name, std::string_view program_name) {
  const std::optional<std::string_view> suffix = staging_suffix(name, program_name);
  if (!suffix) return std::nullopt;
  long pid = 0;
  const auto [end, error] = std::from_chars(suffix->data(), suffix->data() + suffix->size(), pid);
  // The suffix holds only digits and hyphens, so "-5" makes from_chars read a negative id, refused
  // here; for "1234-7-2" it stops at the first '-' and 1234 is the owner.
  if (error != std::errc() || pid <= 0 || (end != suffix->data() + suffix->size() && *end != '-')) {
    return std::nullopt;
  }
  return pid;
}

fs::path program_dir_of(const fs::path& executable_dir) {
  const fs::path staging = executable_dir.parent_path();
  const std::string name = path_utf8(staging.filename());
  // The program's name is what lies between the leading "." and the last ".update-".
  const std::size_t infix = name.rfind(kStagingInfix);
  // rfind takes the last infix, so a program named "a.update-b" splits right; infix < 2 leaves no
  // room for a name of at least one character after the '.'.
  if (infix == std::string::npos || infix < 2) return executable_dir;
  const std::string program_name = name.substr(1, infix - 1);
  if (!staging_owner(name, program_name)) return executable_dir;
  return staging.parent_path() / program_name;
}

}  // namespace murmelo::update
