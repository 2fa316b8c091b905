#include "tests/support/gl_test_context.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"
#include "app/program_window.h"
#include "gl/fixed_gl_state.h"
#include "gl/gl_entry_points.h"
#include "gl/gl_errors.h"
#include "tests/support/argv_list.h"

namespace {

GlCapabilities& capabilities() {
  static GlCapabilities caps;
  return caps;
}

}  // namespace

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
      if (!load_gl_entry_points(false, &reason)) {
        reason = "loading the GL entry points: " + reason;
      } else {
        capabilities() = query_gl_capabilities();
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

std::string drain_gl_errors() { return gl_error_codes(); }

const GlCapabilities& test_gl_capabilities() { return capabilities(); }

RendererContext test_renderer_context(TwoScaleMesh* mesh, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"velgo_tests"};
  words.insert(words.end(), args.begin(), args.end());
  ArgvList line(words);
  const CommandLine parsed = parse_command_line(line.argc(), line.argv());
  RendererContext context;
  context.mesh = mesh;
  context.caps = &capabilities();
  context.programs = parsed.options.programs;
  context.threads = parsed.options.run.threads;
  return context;
}
