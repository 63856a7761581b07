#pragma once

// The clipboard on a Wayland desktop through the compositor's data-control protocol
// (zwlr_data_control_manager_v1, which wlroots compositors and KWin offer): unlike the toolkit's
// own clipboard it works without the keyboard focus, which the program never has when it pastes.
//
// A thread of the adapter's own serves its connection: it hands our text to whoever reads it and
// follows the selection's changes; every call from outside is handed to that thread. Reading the
// clipboard happens on the caller's thread, so that reading our own text cannot wait for itself.
//
// Wayland does not say who reads the clipboard. A read after expect_paste() is the target's, but
// it has only begun when we hear of it: the clipboard must keep our text a while longer, or a
// toolkit that has not finished reading cancels the paste, so text_readers() names the target only
// kReadGrace after the read began (and "others" until then).

#include <chrono>
#include <memory>
#include <string>

#include "platform/clipboard.h"

namespace murmelo::platform {

class WaylandDataControlClipboard final : public Clipboard {
 public:
  static constexpr std::chrono::milliseconds kReadGrace{300};

  // Connects to the compositor at `socket` (a name in $XDG_RUNTIME_DIR or a path; empty: that of
  // $WAYLAND_DISPLAY); fails when there is none or it offers no data control.
  static Result<std::unique_ptr<WaylandDataControlClipboard>> open(const std::string& socket = {});
  ~WaylandDataControlClipboard() override;
  WaylandDataControlClipboard(const WaylandDataControlClipboard&) = delete;
  WaylandDataControlClipboard& operator=(const WaylandDataControlClipboard&) = delete;

  std::optional<std::string> text() override;
  std::optional<ClipboardSnapshot> snapshot() override;
  Status set_text(const std::string& text, ClipboardHistory history) override;
  Status clear() override;
  void expect_paste(std::uint64_t target) override;
  TextReaders text_readers() override;

  struct Session;

 private:
  explicit WaylandDataControlClipboard(std::shared_ptr<Session> session);

  std::shared_ptr<Session> session_;
};

}  // namespace murmelo::platform
