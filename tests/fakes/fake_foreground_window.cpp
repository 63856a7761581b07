#include "fakes/fake_foreground_window.h"
