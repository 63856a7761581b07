#include "store/pending.h"

#include <sodium.h>

#include <algorithm>
#include <system_error>

#include "base/path_text.h"
#include "store/file_io.h"
#include "store/history_schema.h"

namespace murmelo::store {
namespace {

// Appends the padded standard Base64 of `bytes`. Pieces whose sizes are multiples of three encode
// to the Base64 of the whole when appended one after another.
void append_base64(std::string& out, std::string_view bytes) {
  const std::size_t encoded =
      sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  const std::size_t at = out.size();
  out.resize(at + encoded);  // includes room for the terminating NUL
  sodium_bin2base64(out.data() + at, encoded, reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(at + encoded - 1);
}

// Read and encoded a piece at a time, so that a long recording is in memory once, as the text.
constexpr std::size_t kEncodedPieceBytes = 3 * (64 << 10);

}  // namespace

std::filesystem::path pending_folder(const std::filesystem::path& data_dir) {
  return data_dir / kPendingFolder;
}

bool is_recording_id(std::string_view id) {
  return !id.empty() &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string serialize_meta(const Meta& meta) {
  nlohmann::ordered_json value;
  value["id"] = meta.id;
  value["kind"] = meta.kind;
  value["created"] = meta.created;
  value["app"] = meta.app;
  value["category"] = meta.category;
  value["seconds"] = meta.seconds;
  return dump_json(value);
}

json meta_to_json(const Meta& meta) {
  return json{{"id", meta.id},   {"kind", meta.kind},         {"created", meta.created},
              {"app", meta.app}, {"category", meta.category}, {"seconds", meta.seconds}};
}

Result<Meta> meta_from_json(const json& value) {
  constexpr const char* kMalformed = "malformed pending item";
  if (!value.is_object()) return fail(kMalformed);
  auto string_member = [&](const char* key) -> const json* {
    const auto found = value.find(key);
    return found != value.end() && found->is_string() ? &*found : nullptr;
  };
  const json* id = string_member("id");
  const json* kind = string_member("kind");
  const json* app = string_member("app");
  const json* category = string_member("category");
  const auto created = value.find("created");
  const auto seconds = value.find("seconds");
  if (id == nullptr || kind == nullptr || app == nullptr || category == nullptr)
    return fail(kMalformed);
  if (created == value.end() || !fits_int64(*created)) return fail(kMalformed);
  if (seconds == value.end() || !seconds->is_number()) return fail(kMalformed);

  Meta meta{id->get<std::string>(),  kind->get<std::string>(),     created->get<std::int64_t>(),
            app->get<std::string>(), category->get<std::string>(), seconds->get<double>()};
  // The id names the item's files; one that could lead anywhere else is not one of ours.
  if (!is_recording_id(meta.id)) return fail(kMalformed);
  return meta;
}

namespace {

Status write_meta_file(const std::filesystem::path& target, const Meta& meta) {
  return write_whole_file(target, serialize_meta(meta));
}

// The description in `file`, if it parses and its id is `id`.
std::optional<Meta> read_meta_file(const std::filesystem::path& file, const std::string& id) {
  const auto bytes = read_whole_file(file, kMaxMetaBytes);
  if (!bytes) return std::nullopt;
  const json parsed = json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  auto meta = meta_from_json(parsed);
  // An id that is not the file's own name would point deleting and recovery at another item.
  if (!meta.ok() || meta->id != id) return std::nullopt;
  return std::move(meta).value();
}

}  // namespace

Status write_pending_meta(const std::filesystem::path& raw_file, const Meta& meta) {
  std::filesystem::path target = raw_file;
  target.replace_extension("json");
  return write_meta_file(target, meta);
}

std::filesystem::path start_note_path(const std::filesystem::path& raw_file) {
  std::filesystem::path note = raw_file;
  note.replace_extension("start");
  return note;
}

Status write_start_note(const std::filesystem::path& raw_file, const Meta& meta) {
  return write_meta_file(start_note_path(raw_file), meta);
}

std::optional<Meta> read_start_note(const std::filesystem::path& raw_file) {
  return read_meta_file(start_note_path(raw_file), path_utf8(raw_file.stem()));
}

void remove_start_note(const std::filesystem::path& raw_file) {
  std::error_code ignored;
  std::filesystem::remove(start_note_path(raw_file), ignored);
}

std::vector<Meta> list_pending(const std::filesystem::path& data_dir) {
  const std::filesystem::path folder = pending_folder(data_dir);
  (void)create_private_folder(folder);
  std::error_code error;
  std::vector<Meta> items;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return items;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    const std::filesystem::path& file = it->path();
    if (file.extension() != ".json") continue;
    if (auto meta = read_meta_file(file, path_utf8(file.stem()))) items.push_back(std::move(*meta));
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Meta& a, const Meta& b) { return a.created < b.created; });
  return items;
}

void remove_pending(const std::filesystem::path& data_dir, std::string_view id) {
  if (!is_recording_id(id)) return;
  const std::filesystem::path folder = pending_folder(data_dir);
  const std::string name(id);
  std::error_code ignored;
  // The audio goes first: a description left alone lists an item with nothing to transcribe,
  // which recovery then drops, while audio left alone would wait for nobody.
  std::filesystem::remove(folder / (name + ".pcm"), ignored);
  std::filesystem::remove(folder / (name + ".json"), ignored);
  std::filesystem::remove(folder / (name + ".start"), ignored);
}

JsonResult pending_list(const std::filesystem::path& data_dir) {
  json out = json::array();
  for (const Meta& meta : list_pending(data_dir)) out.push_back(meta_to_json(meta));
  return out;
}

JsonResult pending_delete(const std::filesystem::path& data_dir, std::string_view id) {
  remove_pending(data_dir, id);
  return json(nullptr);
}

JsonResult history_audio(const std::filesystem::path& data_dir, std::int64_t id) {
  const std::filesystem::path file = recording_path(data_dir, id);
  std::string url = "data:audio/wav;base64,";
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (!error && size <= kMaxPlayableAudioBytes) url.reserve(url.size() + (size + 2) / 3 * 4);
  const bool read = read_file_in_pieces(file, kMaxPlayableAudioBytes, kEncodedPieceBytes,
                                        [&](std::string_view piece) {
                                          append_base64(url, piece);
                                          return true;
                                        });
  if (!read) return fail(kRecordingGone);
  return json(std::move(url));
}

}  // namespace murmelo::store
