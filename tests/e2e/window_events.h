#pragma once

#include <string>

// What a user does to a program's top-level window, sent through the X server as a window
// manager and a keyboard would (no window manager needs to run).
enum class WindowEvent { kClose, kEscape };

// Sends the event to every window named `title` of width x height pixels on $DISPLAY (the
// size tells one program's window from those of tests running beside it on the same
// display). False, with the reason in *error, when the display cannot be opened or no such
// window exists.
bool send_window_event(const std::string& title, int width, int height, WindowEvent event,
                       std::string* error);
