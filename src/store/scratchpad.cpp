#include "store/scratchpad.h"

#include <string>

#include "base/text.h"
#include "store/file_io.h"

namespace murmelo::store {

JsonResult scratchpad(const std::filesystem::path& data_dir) {
  auto content = read_whole_file(data_dir / kScratchpadFileName, kMaxScratchpadBytes);
  // Bytes that are not UTF-8 count as a file that cannot be read.
  if (!content || !text::is_valid_utf8(*content)) return json("");
  return json(std::move(*content));
}

JsonResult save_scratchpad(const std::filesystem::path& data_dir, std::string_view text) {
  MURMELO_TRY(write_whole_file(data_dir / kScratchpadFileName, text));
  return json(nullptr);
}

}  // namespace murmelo::store
