#pragma once

// Whether the tests run under wine, which lacks a few of the system's facilities (each test says
// which).

#include <windows.h>

namespace murmelo::testing {

inline bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace murmelo::testing
