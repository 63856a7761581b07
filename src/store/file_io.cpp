#include "store/file_io.h"

#include <cstdio>
#include <memory>
#include <system_error>

namespace murmelo::store {

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  std::error_code error;
  // Asking for the size first refuses folders and devices, which have none.
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return std::nullopt;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (std::fread(bytes.data(), 1, bytes.size(), in.get()) != bytes.size()) return std::nullopt;
  return bytes;
}

}  // namespace murmelo::store
