#include "tests/e2e/window_events.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

namespace {

// Other tests' windows come and go while the tree is walked: a window gone between the
// listing and the query is no error of ours (Xlib's default handler would end the process).
int ignore_vanished_windows(Display*, XErrorEvent*) { return 0; }

void find_named(Display* display, Window window, const std::string& title, int width, int height,
                std::vector<Window>& found) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    XWindowAttributes a{};
    if (title == name && XGetWindowAttributes(display, window, &a) != 0 && a.width == width &&
        a.height == height)
      found.push_back(window);
    XFree(name);
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return;
  for (unsigned i = 0; i < count; ++i)
    find_named(display, children[i], title, width, height, found);
  if (children != nullptr) XFree(children);
}

void send_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
}

void send_escape(Display* display, Window window) {
  XEvent event{};
  event.xkey.display = display;
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.same_screen = True;
  event.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
  event.xkey.time = CurrentTime;
  for (int type : {KeyPress, KeyRelease}) {
    event.xkey.type = type;
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
  }
}

}  // namespace

bool send_window_event(const std::string& title, int width, int height, WindowEvent event,
                       std::string* error) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    *error = "cannot open the X display";
    return false;
  }
  XErrorHandler previous = XSetErrorHandler(ignore_vanished_windows);
  std::vector<Window> windows;
  find_named(display, DefaultRootWindow(display), title, width, height, windows);
  for (Window w : windows) {
    if (event == WindowEvent::kClose) {
      send_close(display, w);
    } else {
      send_escape(display, w);
    }
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  if (windows.empty())
    *error = "no window named '" + title + "' is " + std::to_string(width) + " x " +
             std::to_string(height);
  return !windows.empty();
}
