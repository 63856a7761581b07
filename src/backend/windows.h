#pragma once

// The main window's shape, fixed by the program.

namespace murmelo::backend {

inline constexpr const char* kMainWindowTitle = "Murmelo";
inline constexpr int kMainWindowWidth = 980;  // logical pixels
inline constexpr int kMainWindowHeight = 680;
inline constexpr int kMainWindowMinWidth = 760;
inline constexpr int kMainWindowMinHeight = 520;

}  // namespace murmelo::backend
