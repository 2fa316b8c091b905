#include "harness/vertex_bound_view.h"

#include <GL/glew.h>

void apply_bench_view(const BenchOptions& options, const ModeEnvironment& env) {
  env.refresh_view();
  if (!options.vertex_bound) return;
  glViewport(0, 0, 1, 1);
  glScissor(0, 0, 1, 1);
  glEnable(GL_SCISSOR_TEST);
}

void restore_window_view(const ModeEnvironment& env) {
  glDisable(GL_SCISSOR_TEST);
  env.refresh_view();
}
