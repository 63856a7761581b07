#pragma once

// The interface texts the program shows itself, in windows, menus and notices the pages do not
// draw. Their one source is the pages' language files, ui/texts/<code>.js: the build writes them
// into the program (scripts/generate-ui-texts.py), each under the language files' key that is the
// enumerator's name without its "k" (kCloseNoticeTitle is "closeNoticeTitle"). A new text is an
// enumerator here and its key in every language file.

#include <cstddef>
#include <span>
#include <string_view>

namespace murmelo {

enum class UiText {
  kCloseNoticeTitle,
  kCloseNoticeBody,
  kTranslateMenuTitle,
  kTranslateMenuMore,
  kSigninPageDone,
  kSigninPageConnected,
  kSigninPageNotCompleted,
  kCount,  // not a text: how many there are
};

// `key` in the interface language `language` when the program carries it (a language file's code,
// matched exactly), in English for every other value, including "" and "auto".
std::string_view ui_text(std::string_view language, UiText key);

// The key of `key` in the language files, and the codes of the languages carried, English first.
std::string_view ui_text_key(UiText key);
std::span<const std::string_view> ui_text_languages();

}  // namespace murmelo
