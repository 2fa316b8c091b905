#include "tests/support/gl_test_context.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>

#include "app/fixed_gl_state.h"
#include "app/program_window.h"

bool ensure_gl_context(std::string* why) {
  static int state = 0;  // 0 untried, 1 ready, -1 failed
  static std::string reason;
  if (state == 0) {
    state = -1;
    if (std::getenv("DISPLAY") == nullptr) {
      reason = "no DISPLAY (run the GL tests through tools/with_display.sh)";
    } else {
      int argc = 1;
      char name[] = "velgo_tests";
      char* argv[] = {name, nullptr};
      create_program_window(&argc, argv, "Velgo tests");
      const GLenum err = glewInit();
      if (err != GLEW_OK) {
        reason = std::string("glewInit: ") + reinterpret_cast<const char*>(glewGetErrorString(err));
      } else {
        apply_fixed_gl_state();
        glViewport(0, 0, 800, 600);
        drain_gl_errors();
        state = 1;
      }
    }
  }
  if (why != nullptr) *why = reason;
  return state == 1;
}

std::string drain_gl_errors() {
  std::string errors;
  for (int i = 0; i < 64; ++i) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s0x%04X", errors.empty() ? "" : " ", e);
    errors += buf;
  }
  return errors;
}
