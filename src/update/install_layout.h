#pragma once

// Where an install puts its folders beside the program's folder <parent>/<name>, so that the
// repair after a crash finds them again. Each install works in a staging folder of its own:
//
//   <parent>/.<name>.update-<pid>-<stamp>-<n>/            made by process <pid>
//   <parent>/.<name>.update-<pid>-<stamp>-<n>/<folder>   the archive's one folder, unpacked
//   <parent>/.<name>.update-<pid>-<stamp>-<n>/previous   the running copy, moved there between the
//                                                        two renames of a swap without the exchange
//
// After a swap the staging folder holds the old copy and is removed whole.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murmelo::update {

// The running copy's name inside the staging folder while it is moved aside; an archive whose
// folder has this name is refused.
inline constexpr const char* kAsideName = "previous";

// The name of a staging folder for `program_dir`, made by `pid`; `unique` tells apart the staging
// folders of one process (digits and hyphens).
std::string staging_name(const std::filesystem::path& program_dir, long pid,
                         std::string_view unique);

// When `name` is a staging folder's name for `program_name` (the program folder's own name): the
// id of the process that made it.
std::optional<long> staging_owner(std::string_view name, std::string_view program_name);

// The program's folder of a copy running from `executable_dir`: that folder itself, unless it lies
// in a staging folder (the copy an interrupted install moved aside, or the release it unpacked);
// then the folder that staging folder was made for.
std::filesystem::path program_dir_of(const std::filesystem::path& executable_dir);

}  // namespace murmelo::update
