#include "gl/display_available.h"

#include <X11/Xlib.h>

#include <cstdlib>

bool display_available() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') return false;
  // The probe's connection stays open for the process: an X server whose last client leaves
  // resets itself, and refuses the window's connection that follows for a moment.
  static Display* probe = nullptr;
  if (probe == nullptr) probe = XOpenDisplay(name);
  return probe != nullptr;
}
