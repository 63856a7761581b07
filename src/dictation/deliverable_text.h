#pragma once

// What a recognizer or the service returns is put into another application as plain text only:
// in a terminal, a control character in it would be a command of its own (ESC starts escape
// sequences, Ctrl+C interrupts, U+009B is CSI for terminals that read 8-bit controls).

#include <string>
#include <string_view>

namespace murmelo::dictation {

// `text` without the C0 controls other than tab and line feed, without DEL and the C1 controls
// (U+0080 to U+009F), with CR LF and a lone CR turned into LF, and with bytes that are no UTF-8
// made U+FFFD (a stray byte 0x9B would be CSI itself).
std::string deliverable_text(std::string_view text);

}  // namespace murmelo::dictation
