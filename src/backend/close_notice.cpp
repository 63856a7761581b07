/*
 * Builds the close-to-tray notice by looking up its title and body texts for the given interface
 * language.
 */
#include "backend/close_notice.h"

#include "base/ui_texts.h"

namespace murmelo::backend {

Notice close_notice(std::string_view ui_language) {
  return {std::string(ui_text(ui_language, UiText::kCloseNoticeTitle)),
          std::string(ui_text(ui_language, UiText::kCloseNoticeBody))};
}

}  // namespace murmelo::backend
