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

  int max_vertex_attribs = 0;                 // GL_MAX_VERTEX_ATTRIBS
  int max_vertex_uniform_components = 0;      // GL_MAX_VERTEX_UNIFORM_COMPONENTS
  int max_vertex_texture_image_units = 0;     // GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS
  int max_texture_units = 0;                  // GL_MAX_TEXTURE_UNITS
  int max_texture_size = 0;                   // GL_MAX_TEXTURE_SIZE
  int max_vertex_program_env_parameters = 0;  // of ARB vertex programs; 0 without them
};

// Fills the capabilities from the current context, after the entry points are loaded.
// A limit the GL does not know stays 0; the GL errors such queries raise are consumed here.
GlCapabilities query_gl_capabilities();
