#pragma once

// What the GL of one context offers, queried once after the context exists and read by
// every renderer (a renderer never asks the GL or the loader itself).
struct GlCapabilities {
  bool vertex_buffer_object = false;  // GL_ARB_vertex_buffer_object
  bool vertex_program = false;        // GL_ARB_vertex_program
  bool multitexture = false;          // GL_ARB_multitexture
  bool texture_cube_map = false;      // GL_ARB_texture_cube_map
  bool half_float_vertex = false;     // GL_ARB_half_float_vertex or GL 3.0
  bool glsl_vertex_shader = false;    // GL_ARB_shader_objects and GL_ARB_vertex_shader
  bool texture_float = false;         // GL_ARB_texture_float
  bool glsl_330 = false;              // GL 3.3: GLSL 3.30, buffer textures, transform feedback
  bool texture_buffer_rgb32 = false;  // GL_ARB_texture_buffer_object_rgb32 or GL 4.0
  bool compute_shader = false;        // GL 4.3: compute shaders and shader storage buffers
  bool timer_query = false;           // GL_ARB_timer_query or GL 3.3 (GL_TIME_ELAPSED)
  bool debug_output = false;          // GL_KHR_debug or GL 4.3: debug message callbacks
  // GL_ARB_buffer_storage or GL 4.4, with sync objects and glMapBufferRange: buffers mapped
  // once for good, drawn from while mapped.
  bool persistent_mapping = false;

  int max_vertex_attribs = 0;                      // GL_MAX_VERTEX_ATTRIBS
  int max_vertex_uniform_components = 0;           // GL_MAX_VERTEX_UNIFORM_COMPONENTS
  int max_vertex_texture_image_units = 0;          // GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS
  int max_texture_units = 0;                       // GL_MAX_TEXTURE_UNITS
  int max_texture_size = 0;                        // GL_MAX_TEXTURE_SIZE
  int max_vertex_program_env_parameters = 0;       // of ARB vertex programs; 0 without them
  int max_texture_buffer_size = 0;                 // GL_MAX_TEXTURE_BUFFER_SIZE, in texels
  long long max_shader_storage_block_size = 0;     // GL_MAX_SHADER_STORAGE_BLOCK_SIZE, bytes
  int shader_storage_buffer_offset_alignment = 0;  // GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT
  int max_compute_work_group_count_x = 0;          // GL_MAX_COMPUTE_WORK_GROUP_COUNT, x
  int max_compute_work_group_size_x = 0;           // GL_MAX_COMPUTE_WORK_GROUP_SIZE, x
  int max_compute_work_group_invocations = 0;      // GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS
  int max_compute_shader_storage_blocks = 0;       // GL_MAX_COMPUTE_SHADER_STORAGE_BLOCKS
  int max_transform_feedback_interleaved_components = 0;  // of GL 3.3; 0 without it
  int max_vertex_output_components = 0;                   // GL_MAX_VERTEX_OUTPUT_COMPONENTS
};

// Fills the capabilities from the current context, after the entry points are loaded.
// A limit the GL does not know stays 0; the GL errors such queries raise are consumed here.
GlCapabilities query_gl_capabilities();

// "Maximum vertex attributes: %d." and the four other limit lines of the start-up report.
void print_gl_limits(const GlCapabilities& caps);
