#pragma once

#include <string>

// What a user does to a program's top-level window, sent through the X server as a window
// manager and a keyboard would (no window manager needs to run).
enum class WindowEvent { kClose, kEscape };

// Sends the event to every top-level window named `title` on $DISPLAY. False, with the
// reason in *error, when the display cannot be opened or no such window exists.
bool send_window_event(const std::string& title, WindowEvent event, std::string* error);
