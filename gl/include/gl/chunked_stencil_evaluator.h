#pragma once

#include <GL/glew.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "gl/glsl_program.h"
#include "gl/gpu_stencil_evaluator.h"
#include "gl/stencil_table_buffers.h"
#include "model/compact_stencil_table.h"

// What both GPU full-stencil evaluators hold: the table's buffers cut into chunks, the
// program that evaluates one chunk per draw or dispatch, and its uniforms row_base and
// index_base, which place a chunk in the table.
class ChunkedStencilEvaluator : public IGpuStencilEvaluator {
 public:
  ChunkedStencilEvaluator() = default;
  ChunkedStencilEvaluator(const ChunkedStencilEvaluator&) = delete;
  ChunkedStencilEvaluator& operator=(const ChunkedStencilEvaluator&) = delete;

  size_t output_bytes() const final { return size_t{buffers_.vertex_count()} * output_stride(); }

  size_t chunk_count() const { return buffers_.chunks().size(); }

 protected:
  // The vertices one chunk evaluates: [first, first + count).
  struct ChunkVertices {
    uint32_t first, count;
  };

  // Bytes per vertex of the output.
  size_t output_stride() const { return stencil_output_floats(output_) * sizeof(float); }

  // After program_ is built: finds the uniforms that place a chunk.
  void locate_chunk_uniforms() {
    row_base_location_ = program_.uniform_location("row_base");
    index_base_location_ = program_.uniform_location("index_base");
  }

  // With program_ in use: places chunk, and returns the vertices it evaluates.
  ChunkVertices place_chunk(const StencilTableBuffers::Chunk& chunk) const {
    glUniform1ui(row_base_location_, chunk.first_row);
    glUniform1ui(index_base_location_, chunk.first_index);
    const uint32_t first = chunk.first_slice * CompactStencilTable::kSliceWidth;
    return {first, std::min(chunk.vertex_count(), buffers_.vertex_count() - first)};
  }

  StencilOutput output_ = StencilOutput::kPositionNormal;
  StencilTableBuffers buffers_;
  GlslProgram program_;

 private:
  GLint row_base_location_ = -1, index_base_location_ = -1;
};
