#include "adapters/windows/clipboard_windows.h"

#include <cstring>
#include <cwchar>

#include "adapters/windows/system_error_text.h"
#include "adapters/windows/wide_text.h"

namespace murmelo::platform {
namespace {

// Programs hold the clipboard open for a few milliseconds at a time; one that keeps it longer is
// not waited for beyond a quarter of a second.
constexpr int kOpenAttempts = 25;
constexpr DWORD kOpenPause = 10;  // milliseconds

// The clipboard open for one short section, closed when it ends.
class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND window) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
      if (OpenClipboard(window)) {
        open_ = true;
        return;
      }
      error_ = GetLastError();
      // The program holding it may be waiting for us to render our text: answer while waiting.
      MsgWaitForMultipleObjectsEx(0, nullptr, kOpenPause, QS_SENDMESSAGE, 0);
      MSG message;
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
  ~OpenedClipboard() {
    if (open_) CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;

  explicit operator bool() const { return open_; }
  std::string failure() const {
    return "Could not open the clipboard: " + system_error_text(error_);
  }

 private:
  bool open_ = false;
  DWORD error_ = ERROR_ACCESS_DENIED;
};

// Puts a copy of `data` on the open clipboard as `format`.
bool put_data(UINT format, const void* data, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return false;
  void* bytes = GlobalLock(memory);
  if (bytes == nullptr) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(bytes, data, size);
  GlobalUnlock(memory);
  // On success the clipboard owns the memory.
  if (SetClipboardData(format, memory) == nullptr) {
    GlobalFree(memory);
    return false;
  }
  return true;
}

// Whether the open clipboard holds `format` as the DWORD 0.
bool holds_zero(UINT format) {
  HANDLE data = GetClipboardData(format);
  if (data == nullptr || GlobalSize(data) < sizeof(DWORD)) return false;
  const void* bytes = GlobalLock(data);
  if (bytes == nullptr) return false;
  DWORD value;
  std::memcpy(&value, bytes, sizeof value);
  GlobalUnlock(data);
  return value == 0;
}

// The open clipboard's text, when it has some.
std::optional<std::string> read_text() {
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return std::nullopt;
  const auto* chars = static_cast<const wchar_t*>(GlobalLock(data));
  if (chars == nullptr) return std::nullopt;
  // A careless owner may leave out the final null.
  const std::size_t limit = GlobalSize(data) / sizeof(wchar_t);
  std::string text = windows::to_utf8(std::wstring_view(chars, wcsnlen(chars, limit)));
  GlobalUnlock(data);
  return text;
}

}  // namespace

WindowsClipboard::WindowsClipboard()
    : exclude_format_(RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing")),
      history_format_(RegisterClipboardFormatW(L"CanIncludeInClipboardHistory")),
      cloud_format_(RegisterClipboardFormatW(L"CanUploadToCloudClipboard")) {
  (void)window_.create(
      L"MurmeloClipboard", HWND_MESSAGE,
      [this](HWND, UINT message, WPARAM wparam, LPARAM) { return on_message(message, wparam); });
}

WindowsClipboard::~WindowsClipboard() {
  window_.destroy();
}

std::optional<LRESULT> WindowsClipboard::on_message(UINT message, WPARAM wparam) {
  switch (message) {
    case WM_RENDERFORMAT:
      // The reader holds the clipboard open and waits for the data.
      if (wparam == CF_UNICODETEXT) render_text(true);
      return 0;
    case WM_RENDERALLFORMATS: {
      // The window is going: the text stays for others, unless the clipboard changed meanwhile.
      OpenedClipboard open(window_.handle());
      if (open && GetClipboardOwner() == window_.handle()) render_text(false);
      return 0;
    }
    case WM_DESTROYCLIPBOARD:
      return 0;
    default:
      return std::nullopt;
  }
}

void WindowsClipboard::render_text(bool noting_reader) {
  // The window that opened the clipboard to read; null when the reader opened it without one.
  const HWND reader = GetOpenClipboardWindow();
  DWORD reader_process = 0;
  if (reader != nullptr) GetWindowThreadProcessId(reader, &reader_process);
  std::wstring text;
  {
    std::lock_guard lock(mutex_);
    if (!offer_) return;
    text = offer_->text;
    offer_->rendered = true;
    if (noting_reader && offer_->expected) {
      // A reader the system does not name, or a paste whose window is unknown, counts as the
      // target.
      if (reader_process == 0 || offer_->target_process == 0 ||
          reader_process == offer_->target_process) {
        offer_->readers = TextReaders::kTarget;
      } else if (offer_->readers == TextReaders::kNobody) {
        offer_->readers = TextReaders::kOthers;
      }
    }
  }
  put_data(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

bool WindowsClipboard::put_offer(const Offer& offer) {
  if (!EmptyClipboard()) return false;
  // The promise: the text itself comes when a program asks for it.
  SetClipboardData(CF_UNICODETEXT, nullptr);
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return false;
  if (offer.sensitive) {
    const DWORD no = 0;
    if (!put_data(exclude_format_, &no, sizeof no) || !put_data(history_format_, &no, sizeof no) ||
        !put_data(cloud_format_, &no, sizeof no)) {
      // Half marked is worse than not offered at all.
      EmptyClipboard();
      return false;
    }
  }
  return true;
}

std::optional<std::string> WindowsClipboard::text() {
  std::optional<ClipboardSnapshot> read = snapshot();
  if (!read) return std::nullopt;
  return std::move(read->text);
}

std::optional<ClipboardSnapshot> WindowsClipboard::snapshot() {
  if (!ready()) return std::nullopt;
  OpenedClipboard open(window_.handle());
  if (!open) return std::nullopt;
  if (GetClipboardOwner() == window_.handle()) {
    // Our own text is answered from here: rendering it would hide the paste target's read.
    std::lock_guard lock(mutex_);
    if (!offer_) return std::nullopt;
    return ClipboardSnapshot{windows::to_utf8(offer_->text), offer_->sensitive};
  }
  std::optional<std::string> text = read_text();
  if (!text) return std::nullopt;
  const bool sensitive = IsClipboardFormatAvailable(exclude_format_) || holds_zero(history_format_);
  return ClipboardSnapshot{std::move(*text), sensitive};
}

Status WindowsClipboard::set_text(const std::string& text, ClipboardHistory history) {
  if (!ready()) return fail("The clipboard cannot be used: its window could not be made.");
  auto offer = std::make_shared<Offer>();
  offer->text = windows::to_wide(text);
  offer->sensitive = history == ClipboardHistory::kSkip;
  {
    OpenedClipboard open(window_.handle());
    if (!open) return fail(open.failure());
    // No lock while the clipboard is changed: emptying it sends our own window a message, which
    // the main loop must be free to take. Nobody renders meanwhile: the clipboard is ours.
    if (!put_offer(*offer)) {
      const DWORD error = GetLastError();
      // What was ours is gone from the clipboard.
      std::lock_guard lock(mutex_);
      offer_.reset();
      return fail("Could not put the text on the clipboard: " + system_error_text(error));
    }
    std::lock_guard lock(mutex_);
    offer_ = std::move(offer);
  }
  if (GetClipboardOwner() != window_.handle()) {
    return fail("The clipboard could not be taken over.");
  }
  return {};
}

Status WindowsClipboard::clear() {
  // Opened by no window, emptying leaves the clipboard without an owner.
  OpenedClipboard open(nullptr);
  if (!open) return fail(open.failure());
  const bool emptied = EmptyClipboard();
  const DWORD error = GetLastError();
  {
    std::lock_guard lock(mutex_);
    offer_.reset();
  }
  if (!emptied) return fail("Could not empty the clipboard: " + system_error_text(error));
  return {};
}

void WindowsClipboard::expect_paste(std::uint64_t target) {
  DWORD target_process = 0;
  if (target != 0) {
    GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(target)),
                             &target_process);
  }
  std::shared_ptr<Offer> offer;
  bool offer_again;
  {
    std::lock_guard lock(mutex_);
    if (!offer_) return;
    offer = offer_;
    offer->expected = true;
    offer->target_process = target_process;
    offer->readers = TextReaders::kNobody;
    offer_again = offer->rendered;
  }
  if (!offer_again) return;
  // A program read the text already, so the paste's read would not be seen: promise it anew.
  OpenedClipboard open(window_.handle());
  if (!open || GetClipboardOwner() != window_.handle()) return;
  {
    std::lock_guard lock(mutex_);
    if (offer_ != offer) return;
  }
  if (put_offer(*offer)) {
    std::lock_guard lock(mutex_);
    offer->rendered = false;
  }
}

TextReaders WindowsClipboard::text_readers() {
  std::lock_guard lock(mutex_);
  if (!offer_ || !offer_->expected) return TextReaders::kNobody;
  return offer_->readers;
}

}  // namespace murmelo::platform
