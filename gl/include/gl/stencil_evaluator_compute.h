#pragma once

#include <GL/glew.h>

#include <string>

#include "gl/chunked_stencil_evaluator.h"
#include "gl/gl_capabilities.h"
#include "model/compact_stencil_table.h"

// Full-stencil evaluation in a GL 4.3 compute shader over storage buffers, writing the
// destination buffer (stencil_output_floats floats per vertex). Holds to the GL's reported
// limits, a large table in chunks; the control vertices must fit one storage block.
class StencilEvaluatorCompute final : public ChunkedStencilEvaluator {
 public:
  static constexpr uint32_t kGroupQuads = 64;  // invocations per work group

  InitOutcome init(const GlCapabilities& caps, const CompactStencilTable& table,
                   StencilOutput output) override;

  void evaluate(const Vec3f* control_vertices, GLuint destination) override;

 private:
  size_t output_alignment_ = 16;
  GLint quad_count_location_ = -1, vertex_count_location_ = -1, output_base_location_ = -1;
};
