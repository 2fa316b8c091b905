#pragma once

#include <GL/glew.h>

#include <string>

#include "gl/gl_capabilities.h"
#include "gl/glsl_program.h"
#include "gl/stencil_table_buffers.h"
#include "gl/texture.h"
#include "model/stencil_table.h"

// Full-stencil evaluation in a vertex shader: one point per fine vertex, drawn with
// rasterisation off; the shader reads the table and the control vertices from buffer
// textures and its outputs are captured by transform feedback into the destination buffer
// (interleaved, stencil_output_floats floats per vertex: the vertex buffer's 24-byte
// position + normal, or 36 bytes of foot frame). Needs GL 3.3. Per frame only the control
// vertices travel.
class StencilEvaluatorXfb {
 public:
  StencilEvaluatorXfb() = default;
  StencilEvaluatorXfb(const StencilEvaluatorXfb&) = delete;
  StencilEvaluatorXfb& operator=(const StencilEvaluatorXfb&) = delete;
  ~StencilEvaluatorXfb();

  // Builds the program and uploads table. False with a one-line reason in *why when the GL
  // lacks a capability, a table array exceeds the buffer texture size, or memory runs out;
  // no entry point beyond the capabilities is called then.
  bool init(const GlCapabilities& caps, const StencilTable& table, StencilOutput output,
            std::string* why);

  // Uploads control_vertex_count() positions and evaluates every vertex into destination
  // (a buffer name of at least output_bytes(), written from offset 0). Leaves the program,
  // texture units, rasteriser discard and feedback bindings as they were by default.
  void evaluate(const Vec3f* control_vertices, GLuint destination);

  size_t output_bytes() const;

 private:
  StencilOutput output_ = StencilOutput::kPositionNormal;
  StencilTableBuffers buffers_;
  GlslProgram program_;
  Texture textures_[6] = {
      {GL_TEXTURE_BUFFER, GL_TEXTURE0}, {GL_TEXTURE_BUFFER, GL_TEXTURE1},
      {GL_TEXTURE_BUFFER, GL_TEXTURE2}, {GL_TEXTURE_BUFFER, GL_TEXTURE3},
      {GL_TEXTURE_BUFFER, GL_TEXTURE4}, {GL_TEXTURE_BUFFER, GL_TEXTURE5},
  };
  GLuint vertex_array_ = 0;
};
