#include "visual/glsl_shader_loading.h"

#include <cstdio>

bool load_vertex_shader_source(const std::string& shader_name,
                               std::unique_ptr<VertexProgramGLSL>& program) {
  if (shader_name.empty()) {
    std::printf("ERROR: No vertex shader file name specified.\n");
    return false;
  }
  if (program) {
    program->unbind();
    program.reset();
  }
  program = std::make_unique<VertexProgramGLSL>();
  std::printf("Loading vertex shader source: %s ...\n", shader_name.c_str());
  if (!program->load_source(shader_name.c_str())) {
    std::printf("ERROR: Loading of vertex shader source file: %s failed!\n", shader_name.c_str());
    if (!program->load_error().empty())
      std::printf("Reason: %s: %s.\n", shader_name.c_str(), program->load_error().c_str());
    program.reset();
    return false;
  }
  return true;
}
