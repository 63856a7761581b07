/*
 * Reads and writes the Wayland clipboard through the wlr data-control protocol, which works
 * without the keyboard focus. Session owns every protocol object: offers are collected with their
 * types in announced until a selection event promotes one, and our own text is served from
 * source_text in on_send. Work that touches the offers or our source runs on the connection's
 * thread through call, while the pipe transfers happen outside it and give up after kLongestWait.
 * expect_paste, on_send and text_readers share the time of the first read of our text under
 * reads_mutex.
 */
#include "adapters/wayland/clipboard_data_control.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "adapters/wayland/protocols/wlr-data-control-unstable-v1.h"
#include "adapters/wayland/wayland_connection.h"

namespace murmelo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The longest a read or write waits for its other end.
constexpr std::chrono::milliseconds kLongestWait{2000};
// What a clipboard holds at most for us: far more than any dictation or selection.
constexpr std::size_t kLargestText = 16 * 1024 * 1024;

constexpr std::string_view kPasswordHint = "x-kde-passwordManagerHint";
// The names of plain text, the ones to read first first.
constexpr std::array<std::string_view, 5> kTextTypes{"text/plain;charset=utf-8", "UTF8_STRING",
                                                     "text/plain", "TEXT", "STRING"};

// Milliseconds left before `deadline`, never negative: once it has passed, poll gets 0 and returns
// at once, which ends the transfer.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// Everything from `fd` until its writer closes it (or the time or size is up); closes `fd`.
std::optional<std::string> read_all(int fd) {
  std::string out;
  const Clock::time_point deadline = Clock::now() + kLongestWait;
  bool complete = false;
  // Only a read of 0 bytes (the writer closed its end) counts as complete; a timeout, a poll or
  // read error, or text beyond kLargestText ends the loop with complete still false. With exactly
  // 16 MiB read, one more chunk makes the size exceed the limit, the loop exits before the end is
  // seen, and nothing is returned.
  while (out.size() <= kLargestText) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, remaining_ms(deadline)) <= 0) break;
    char buffer[8192];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      complete = got == 0;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!complete) return std::nullopt;
  return out;
}

// Hands `bytes` to the reader at `fd` without ever blocking for long; closes `fd`.
void write_all(int fd, std::string_view bytes) {
  // Non-blocking so that a reader that stops reading makes write fail with EAGAIN instead of
  // stalling the thread; poll then waits for room until the shared deadline.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const Clock::time_point deadline = Clock::now() + kLongestWait;
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    // A write of 0 bytes falls through to poll just as EAGAIN does; any other error gives up, and
    // the reader keeps whatever arrived.
    if (wrote < 0 && errno != EAGAIN) break;
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, remaining_ms(deadline)) <= 0) break;
  }
  ::close(fd);
}

}  // namespace

// Everything one clipboard connection owns; each protocol object it still holds is destroyed with
// it.
struct WaylandDataControlClipboard::Session {
  std::unique_ptr<WaylandConnection> connection;
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
  zwlr_data_control_device_v1* device = nullptr;

  // The connection's thread only.
  std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> announced;
  // The offer that is the clipboard now, or null when it is empty; selection_types are the types
  // it listed.
  zwlr_data_control_offer_v1* selection = nullptr;
  std::vector<std::string> selection_types;
  zwlr_data_control_source_v1* source = nullptr;  // our text, while it is the selection
  std::string source_text;
  bool source_sensitive = false;

  // Guards the two fields below, which on_send writes on the connection's thread and text_readers
  // reads on the caller's.
  std::mutex reads_mutex;
  bool expecting = false;                       // under reads_mutex
  std::optional<Clock::time_point> first_read;  // under reads_mutex

  ~Session() {
    // The connection is stopped before the protocol objects its callbacks use are destroyed.
    if (connection) connection->stop();
    for (auto& [offer, types] : announced) zwlr_data_control_offer_v1_destroy(offer);
    if (selection != nullptr) zwlr_data_control_offer_v1_destroy(selection);
    if (source != nullptr) zwlr_data_control_source_v1_destroy(source);
    if (device != nullptr) zwlr_data_control_device_v1_destroy(device);
    if (manager != nullptr) zwlr_data_control_manager_v1_destroy(manager);
    if (seat != nullptr) wl_seat_destroy(seat);
  }

  // Asks the selection's owner for it as `type`; the answer comes through the returned pipe.
  int begin_read(std::string_view type) {
    if (selection == nullptr) return -1;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    zwlr_data_control_offer_v1_receive(selection, std::string(type).c_str(), pipe_fds[1]);
    ::close(pipe_fds[1]);
    // Sends the request now rather than with whatever request comes next.
    wl_display_flush(connection->display());
    return pipe_fds[0];
  }

  std::optional<std::string> text_type() const {
    // The first of kTextTypes, in their order, that the selection lists; none when it offers no
    // plain text.
    for (std::string_view type : kTextTypes) {
      if (std::ranges::find(selection_types, type) != selection_types.end()) {
        return std::string(type);
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> read(std::function<std::optional<std::string>()> which_type) {
    // The type is picked and the request sent on the connection's thread, where selection may be
    // touched, but the pipe is read on the caller's; had the read waited inside call, a selection
    // we own could not be served by on_send. -1 stands both for no usable type and for call's
    // fallback.
    const int fd = connection->call<int>(
        [this, which_type] {
          const std::optional<std::string> type = which_type();
          return type ? begin_read(*type) : -1;
        },
        -1);
    if (fd < 0) return std::nullopt;
    return read_all(fd);
  }

  void forget_reads(bool expect) {
    std::lock_guard lock(reads_mutex);
    // Starts a new count of reads: `expect` says whether a paste is awaited, and the time of the
    // first read is cleared.
    expecting = expect;
    first_read.reset();
  }

  void drop_source() {
    if (source != nullptr) zwlr_data_control_source_v1_destroy(source);
    source = nullptr;
    source_text.clear();
  }
};

namespace {

using Session = WaylandDataControlClipboard::Session;

void on_send(void* data, zwlr_data_control_source_v1* source, const char* type, int fd) {
  auto* session = static_cast<Session*>(data);
  // A request for a source that has since been replaced only gets its pipe closed.
  if (source != session->source) {
    ::close(fd);
    return;
  }
  // The hint answers "secret" for text set with history skipped and nothing otherwise; reads of
  // the hint are not timed as paste reads.
  if (type == kPasswordHint) {
    write_all(fd, session->source_sensitive ? "secret" : "");
    return;
  }
  {
    std::lock_guard lock(session->reads_mutex);
    // Only the first read of the text after expect_paste is timed; later reads leave first_read
    // alone.
    if (session->expecting && !session->first_read) session->first_read = Clock::now();
  }
  write_all(fd, session->source_text);
}

void on_cancelled(void* data, zwlr_data_control_source_v1* source) {
  auto* session = static_cast<Session*>(data);
  // The current source is dropped together with its text; a cancelled source that is no longer
  // current is just destroyed.
  if (source == session->source) {
    session->drop_source();
  } else {
    zwlr_data_control_source_v1_destroy(source);
  }
}

const zwlr_data_control_source_v1_listener kSourceListener{on_send, on_cancelled};

void on_offer(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
  auto* session = static_cast<Session*>(data);
  // Types arrive one event each: those of the current selection go straight to selection_types,
  // all others wait in announced.
  if (offer == session->selection) {
    session->selection_types.emplace_back(type);
  } else {
    session->announced[offer].emplace_back(type);
  }
}

const zwlr_data_control_offer_v1_listener kOfferListener{on_offer};

void on_data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* session = static_cast<Session*>(data);
  // Creates the entry so the offer is tracked, and destroyed with the session, even when it lists
  // no type.
  session->announced[offer];
  zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, session);
}

void on_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* session = static_cast<Session*>(data);
  // The previous offer is destroyed unless the same one is announced again; a null offer means the
  // clipboard is now empty and has no types. The collected types move over and the entry is
  // erased, so the offer is not destroyed a second time from announced.
  if (session->selection != nullptr && session->selection != offer) {
    zwlr_data_control_offer_v1_destroy(session->selection);
  }
  session->selection = offer;
  session->selection_types.clear();
  if (auto found = session->announced.find(offer); found != session->announced.end()) {
    session->selection_types = std::move(found->second);
    session->announced.erase(found);
  }
}

void on_finished(void* data, zwlr_data_control_device_v1*) {
  auto* session = static_cast<Session*>(data);
  // With the device null, set_text and clear fail from now on.
  zwlr_data_control_device_v1_destroy(session->device);
  session->device = nullptr;
}

// The primary selection (text selected, pasted with the middle button) is not ours to use.
void on_primary_selection(void* data, zwlr_data_control_device_v1*,
                          zwlr_data_control_offer_v1* offer) {
  auto* session = static_cast<Session*>(data);
  // An offer that is also the clipboard selection is kept for it; any other is forgotten and
  // destroyed.
  if (offer == nullptr || offer == session->selection) return;
  session->announced.erase(offer);
  zwlr_data_control_offer_v1_destroy(offer);
}

const zwlr_data_control_device_v1_listener kDeviceListener{on_data_offer, on_selection, on_finished,
                                                           on_primary_selection};

}  // namespace

Result<std::unique_ptr<WaylandDataControlClipboard>> WaylandDataControlClipboard::open(
    const std::string& socket) {
  // Shared so that the registry callback can keep a raw pointer to it; the check below relies on
  // that callback having run while the connection opened.
  auto session = std::make_shared<Session>();
  Session* const bound = session.get();
  session->connection = MURMELO_TRY(WaylandConnection::open(
      socket, "The clipboard",
      [bound](wl_registry* registry, std::uint32_t name, std::string_view interface,
              std::uint32_t version) {
        // Only the first seat is bound, and the manager at version 2 at most, so the server sends
        // no event newer than those in kDeviceListener.
        if (interface == wl_seat_interface.name && bound->seat == nullptr) {
          bound->seat =
              static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (interface == zwlr_data_control_manager_v1_interface.name) {
          bound->manager = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
              registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2u)));
        }
      }));
  if (session->manager == nullptr || session->seat == nullptr) {
    return fail("This Wayland compositor offers no clipboard to programs without the focus.");
  }
  session->device = zwlr_data_control_manager_v1_get_data_device(session->manager, session->seat);
  // The listener is added before the roundtrip below, so the offers and the selection sent in
  // answer are caught.
  zwlr_data_control_device_v1_add_listener(session->device, &kDeviceListener, session.get());
  // The current selection, before anyone asks for it.
  MURMELO_TRY(session->connection->roundtrip());
  session->connection->start_serving();
  return std::unique_ptr<WaylandDataControlClipboard>(
      new WaylandDataControlClipboard(std::move(session)));
}

WaylandDataControlClipboard::WaylandDataControlClipboard(std::shared_ptr<Session> session)
    : session_(std::move(session)) {}

WaylandDataControlClipboard::~WaylandDataControlClipboard() = default;

std::optional<std::string> WaylandDataControlClipboard::text() {
  Session* session = session_.get();
  return session->read([session] { return session->text_type(); });
}

std::optional<ClipboardSnapshot> WaylandDataControlClipboard::snapshot() {
  Session* session = session_.get();
  // The hint first: should the owner change in between, the text is over-protected, never bared.
  const std::optional<std::string> hint = session->read([session]() -> std::optional<std::string> {
    if (std::ranges::find(session->selection_types, kPasswordHint) ==
        session->selection_types.end()) {
      return std::nullopt;
    }
    return std::string(kPasswordHint);
  });
  std::optional<std::string> text = this->text();
  if (!text) return std::nullopt;
  // Without text there is no snapshot, whatever the hint; the text counts as sensitive only when
  // the hint read gives exactly "secret".
  return ClipboardSnapshot{std::move(*text), hint == "secret"};
}

Status WaylandDataControlClipboard::set_text(const std::string& text, ClipboardHistory history) {
  Session* session = session_.get();
  return session->connection->call<Status>(
      [session, text, history]() -> Status {
        if (session->device == nullptr) return fail("The Wayland clipboard went away.");
        zwlr_data_control_source_v1* source =
            zwlr_data_control_manager_v1_create_data_source(session->manager);
        // Every name in kTextTypes is offered, so a reader asking under any of them gets the same
        // text, plus the hint when history is to be skipped.
        for (std::string_view type : kTextTypes) {
          zwlr_data_control_source_v1_offer(source, std::string(type).c_str());
        }
        const bool sensitive = history == ClipboardHistory::kSkip;
        if (sensitive) zwlr_data_control_source_v1_offer(source, kPasswordHint.data());
        zwlr_data_control_source_v1_add_listener(source, &kSourceListener, session);
        // The old source is destroyed before the new one takes its place; on_send and on_cancelled
        // tell sources apart by comparing with session->source.
        session->drop_source();
        session->source = source;
        session->source_text = text;
        session->source_sensitive = sensitive;
        // New text ends any awaited paste: its reads are not timed until expect_paste runs again.
        session->forget_reads(false);
        zwlr_data_control_device_v1_set_selection(session->device, source);
        // Once this returns, whoever asks for the clipboard gets this text.
        return session->connection->roundtrip();
      },
      fail("The Wayland clipboard does not answer."));
}

Status WaylandDataControlClipboard::clear() {
  Session* session = session_.get();
  return session->connection->call<Status>(
      [session]() -> Status {
        if (session->device == nullptr) return fail("The Wayland clipboard went away.");
        // The server's selection is cleared first; then our own source and its text are dropped,
        // and any awaited paste is forgotten.
        zwlr_data_control_device_v1_set_selection(session->device, nullptr);
        session->drop_source();
        session->forget_reads(false);
        return session->connection->roundtrip();
      },
      fail("The Wayland clipboard does not answer."));
}

void WaylandDataControlClipboard::expect_paste(std::uint64_t) {
  // From here on, the time of the first read of our text is recorded by on_send.
  session_->forget_reads(true);
}

TextReaders WaylandDataControlClipboard::text_readers() {
  std::lock_guard lock(session_->reads_mutex);
  // Nobody is reported while no paste is awaited or no read has come. Otherwise the result is
  // kTarget once at least kReadGrace has passed since the first read, and kOthers before that.
  if (!session_->expecting || !session_->first_read) return TextReaders::kNobody;
  return Clock::now() - *session_->first_read >= kReadGrace ? TextReaders::kTarget
                                                            : TextReaders::kOthers;
}

}  // namespace murmelo::platform
