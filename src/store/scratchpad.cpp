#include "store/scratchpad.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "base/text.h"
#include "store/file_io.h"

namespace murmelo::store {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string system_error_text(int code) {
  return std::generic_category().message(code);
}

}  // namespace

JsonResult scratchpad(const std::filesystem::path& data_dir) {
  auto content = read_whole_file(data_dir / kScratchpadFileName);
  // Bytes that are not UTF-8 count as a file that cannot be read.
  if (!content || !text::is_valid_utf8(*content)) return json("");
  return json(std::move(*content));
}

JsonResult save_scratchpad(const std::filesystem::path& data_dir, std::string_view text) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(
      std::fopen((data_dir / kScratchpadFileName).c_str(), "wb"));
  if (!file) return fail(system_error_text(errno != 0 ? errno : EIO));
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) {
    return fail(system_error_text(errno != 0 ? errno : EIO));
  }
  // Closing flushes the last bytes, so its failure is a failed write too.
  if (std::fclose(file.release()) != 0) return fail(system_error_text(errno != 0 ? errno : EIO));
  return json(nullptr);
}

}  // namespace murmelo::store
