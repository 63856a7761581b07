/*
 * Turns a command word into a DictateCommand by exact, case-sensitive comparison; any other word,
 * empty included, gives nothing.
 */
#include "dictation/dictate_command.h"

namespace murmelo::dictation {

std::optional<DictateCommand> parse_dictate_command(std::string_view word) {
  if (word == "toggle") return DictateCommand::kToggle;
  if (word == "start") return DictateCommand::kStart;
  if (word == "stop") return DictateCommand::kStop;
  if (word == "cancel") return DictateCommand::kCancel;
  return std::nullopt;
}

}  // namespace murmelo::dictation
