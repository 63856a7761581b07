#pragma once

// How another process reaches the running program on Windows: the program keeps a message-only
// window whose class is named after the application identifier, and an action arrives as
// WM_COPYDATA carrying the action's name in UTF-8, tagged with kRunningActionTag.

#include <windows.h>

namespace murmelo::platform::windows {

inline constexpr ULONG_PTR kRunningActionTag = 0x4D524D4C;  // "MRML"

// What the window answers to an action it carried out.
inline constexpr LRESULT kRunningActionDone = 1;

}  // namespace murmelo::platform::windows
