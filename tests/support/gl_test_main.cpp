// The main of every test binary that needs a display: without one, each test fails with one
// line that says why, instead of crashing in its first GL call. Listing the tests (as ctest's
// discovery does at build time) needs no display.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xlib.h>  // after gtest: its macros (None, Bool) would break gtest's headers
// clang-format on

#include <cstdio>
#include <cstdlib>

namespace {

bool display_answers(const char** why) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    *why = "DISPLAY is not set";
    return false;
  }
  // Kept open for the process: an X server whose last client leaves resets itself, and
  // refuses the test's window for a moment.
  static Display* probe = XOpenDisplay(nullptr);
  if (probe == nullptr) {
    *why = "the X display named by DISPLAY does not answer";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const char* why = nullptr;
  if (!testing::GTEST_FLAG(list_tests) && !display_answers(&why)) {
    std::fprintf(stderr, "GL test without a display: %s (run it through tools/with_display.sh).\n",
                 why);
    return 1;
  }
  return RUN_ALL_TESTS();
}
