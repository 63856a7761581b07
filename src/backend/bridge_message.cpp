#include "backend/bridge_message.h"

namespace murmelo::backend {

Result<Invocation> decode_invocation(std::string_view message) {
  const json parsed = json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return fail("The call is not a JSON object.");
  const auto command = parsed.find("command");
  if (command == parsed.end() || !command->is_string() || command->get<std::string>().empty()) {
    return fail("The call names no command.");
  }
  Invocation invocation{command->get<std::string>()};
  if (const auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
    if (!args->is_object()) return fail("The arguments of a command must be an object.");
    invocation.args = *args;
  }
  return invocation;
}

std::string encode_reply(const Result<json>& reply) {
  json answer = reply.ok() ? json{{"ok", true}, {"value", reply.value()}}
                           : json{{"ok", false}, {"error", reply.error()}};
  // Text that is not valid UTF-8 (a file name, say) is replaced rather than failing the answer.
  return dump_json(answer);
}

}  // namespace murmelo::backend
