#include "dictation/deliverable_text.h"

#include "base/text.h"

namespace murmelo::dictation {

std::string deliverable_text(std::string_view text) {
  const std::string valid = text::to_valid_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<unsigned char>(valid[i]);
    if (byte == '\t' || byte == '\n') {
      out += valid[i];
    } else if (byte == '\r') {
      // A line break the service wrote the Windows or the old Mac way is still a line break:
      // dropping the CR would join the lines. LF is the one form every target takes as such, and a
      // CR LF kept whole would be two breaks in some of them. (A terminal runs a pasted line either
      // way; bracketed paste, where the terminal asks for it, is what guards against that.)
      if (i + 1 == valid.size() || valid[i + 1] != '\n') out += '\n';
    } else if (byte < 0x20 || byte == 0x7F) {
      continue;
    } else if (byte == 0xC2 && i + 1 < valid.size() &&
               static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      // U+0080 to U+009F: in valid UTF-8 the byte after C2 is at least 0x80.
      ++i;
    } else {
      out += valid[i];
    }
  }
  return out;
}

}  // namespace murmelo::dictation
