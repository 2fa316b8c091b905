#pragma once

#include <GL/glew.h>

#include <string>

#include "gl/chunked_stencil_evaluator.h"
#include "gl/gl_capabilities.h"
#include "gl/gl_handle.h"
#include "gl/texture.h"
#include "gl/vertex_buffer_object.h"
#include "model/compact_stencil_table.h"

// Full-stencil evaluation in a GL 3.3 vertex shader whose outputs transform feedback captures
// into the destination buffer (stencil_output_floats floats per vertex). Holds to the GL's
// reported limits, drawing a large table in chunks; per frame only the control vertices travel.
class StencilEvaluatorXfb final : public ChunkedStencilEvaluator {
 public:
  InitOutcome init(const GlCapabilities& caps, const CompactStencilTable& table,
                   StencilOutput output) override;

  void evaluate(const Vec3f* control_vertices, GLuint destination) override;

 private:
  VertexBufferObject tail_{GL_COPY_WRITE_BUFFER};  // captures a last quad of fewer than 4
  Texture textures_[5] = {
      {GL_TEXTURE_BUFFER, GL_TEXTURE0}, {GL_TEXTURE_BUFFER, GL_TEXTURE1},
      {GL_TEXTURE_BUFFER, GL_TEXTURE2}, {GL_TEXTURE_BUFFER, GL_TEXTURE3},
      {GL_TEXTURE_BUFFER, GL_TEXTURE4},
  };
  void copy_control_vertex_rows();

  Texture cv_rows_{GL_TEXTURE_2D, GL_TEXTURE4};  // control vertices by rows, where needed
  uint32_t cv_columns_ = 0;                      // 0: a buffer texture holds them
  GLenum index_format_ = GL_R16UI;
  VertexArrayHandle vertex_array_;
};
