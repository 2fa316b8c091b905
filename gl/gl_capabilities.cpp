#include "gl/gl_capabilities.h"

#include <GL/glew.h>

#include "gl/gl_errors.h"

namespace {

int integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return int(value);
}

}  // namespace

GlCapabilities query_gl_capabilities() {
  GlCapabilities c;
  c.vertex_buffer_object = GLEW_ARB_vertex_buffer_object;
  c.vertex_program = GLEW_ARB_vertex_program;
  c.multitexture = GLEW_ARB_multitexture;
  c.texture_cube_map = GLEW_ARB_texture_cube_map;
  c.half_float_vertex = GLEW_ARB_half_float_vertex || GLEW_VERSION_3_0;
  c.glsl_vertex_shader = GLEW_ARB_shader_objects && GLEW_ARB_vertex_shader;
  c.texture_float = GLEW_ARB_texture_float;

  c.max_vertex_attribs = integer(GL_MAX_VERTEX_ATTRIBS);
  c.max_vertex_uniform_components = integer(GL_MAX_VERTEX_UNIFORM_COMPONENTS);
  c.max_vertex_texture_image_units = integer(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS);
  c.max_texture_units = integer(GL_MAX_TEXTURE_UNITS);
  c.max_texture_size = integer(GL_MAX_TEXTURE_SIZE);
  if (c.vertex_program) {
    GLint env = 0;
    glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, &env);
    c.max_vertex_program_env_parameters = int(env);
  }
  // A limit this GL does not know raised GL_INVALID_ENUM; the query is the owner of it.
  drain_gl_error_queue();
  return c;
}
