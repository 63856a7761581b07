// murmelo: the desktop program. Everything happens in the desktop library; see
// src/app/linux/desktop_program.h.

#include "app/linux/desktop_program.h"

int main(int argc, char** argv) {
  return murmelo::app::run_desktop_program(argc, argv);
}
