#pragma once

// Text into the fixed-size character fields of Windows' structures (a notify icon's tooltip and
// balloon), cut to fit and always ended with a null.

#include <cstddef>
#include <string_view>

#include "adapters/windows/wide_text.h"

namespace murmelo::platform {

template <std::size_t N>
void put_fixed_text(wchar_t (&field)[N], std::string_view utf8) {
  const std::wstring wide = windows::to_wide(utf8);
  std::size_t length = wide.size() < N ? wide.size() : N - 1;
  // Never half of a character outside the Basic Multilingual Plane.
  if (length < wide.size() && length > 0 && wide[length - 1] >= 0xD800 &&
      wide[length - 1] <= 0xDBFF) {
    --length;
  }
  wide.copy(field, length);
  field[length] = L'\0';
}

}  // namespace murmelo::platform
