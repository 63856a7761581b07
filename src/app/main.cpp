// murmelo: the desktop program. Everything happens in the desktop library; see
// src/platform/linux/desktop/desktop_program.h.

#include "platform/linux/desktop/desktop_program.h"

int main(int argc, char** argv) {
  return murmelo::platform::desktop::run_desktop_program(argc, argv);
}
