#include "gl/gl_capabilities.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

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
  c.glsl_330 = GLEW_VERSION_3_3;
  // Mesa's softpipe (22.3) offers RGB32F buffer textures but fetches their texels from the
  // wrong places (every control vertex but the first reads wrong values); there the three
  // components are fetched one by one instead.
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const bool softpipe = renderer != nullptr && std::strncmp(renderer, "softpipe", 8) == 0;
  c.texture_buffer_rgb32 = (GLEW_ARB_texture_buffer_object_rgb32 || GLEW_VERSION_4_0) && !softpipe;
  c.compute_shader = GLEW_VERSION_4_3;
  c.timer_query = GLEW_ARB_timer_query || GLEW_VERSION_3_3;
  c.debug_output = GLEW_KHR_debug || GLEW_VERSION_4_3;
  c.persistent_mapping = (GLEW_ARB_buffer_storage || GLEW_VERSION_4_4) &&
                         (GLEW_ARB_sync || GLEW_VERSION_3_2) &&
                         (GLEW_ARB_map_buffer_range || GLEW_VERSION_3_0);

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
  if (c.glsl_330) {
    c.max_texture_buffer_size = integer(GL_MAX_TEXTURE_BUFFER_SIZE);
    // Mesa's softpipe (22.3) reports 65,536 texels but fetches texel 32,768 and beyond from
    // the wrong places; the half it reads right is the limit there.
    if (softpipe) c.max_texture_buffer_size = std::min(c.max_texture_buffer_size, 32768);
    c.max_transform_feedback_interleaved_components =
        integer(GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS);
    c.max_vertex_output_components = integer(GL_MAX_VERTEX_OUTPUT_COMPONENTS);
  }
  if (c.compute_shader) {
    GLint64 block = 0;
    glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &block);
    c.max_shader_storage_block_size = block;
    c.shader_storage_buffer_offset_alignment = integer(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT);
    GLint count = 0;
    glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 0, &count);
    c.max_compute_work_group_count_x = int(count);
    glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_SIZE, 0, &count);
    c.max_compute_work_group_size_x = int(count);
    c.max_compute_work_group_invocations = integer(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS);
    c.max_compute_shader_storage_blocks = integer(GL_MAX_COMPUTE_SHADER_STORAGE_BLOCKS);
  }
  // A limit this GL does not know raised GL_INVALID_ENUM; the query is the owner of it.
  drain_gl_error_queue();
  return c;
}

void print_gl_limits(const GlCapabilities& caps) {
  std::printf("Maximum vertex attributes: %d.\n", caps.max_vertex_attribs);
  std::printf("Maximum vertex uniform components: %d.\n", caps.max_vertex_uniform_components);
  std::printf("Maximum vertex texture units: %d.\n", caps.max_vertex_texture_image_units);
  std::printf("Maximum texture units: %d.\n", caps.max_texture_units);
  std::printf("Maximum texture size: %d.\n", caps.max_texture_size);
}
