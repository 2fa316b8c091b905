#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gl/init_outcome.h"
#include "gl/vertex_buffer_object.h"
#include "model/compact_stencil_table.h"
#include "model/vec3f.h"

// A compact stencil table in GL buffer objects, uploaded once in the table's own layout (see
// compact_stencil_table.h), cut into chunks of whole slices whose arrays fit the limits of
// the GL that reads them (a buffer texture's texels, a storage block's bytes); each chunk has
// buffers of its own, bound whole. Needs a current GL 3.3 context.
class StencilTableBuffers {
 public:
  // The bytes of each array that slices [first, last) read.
  struct ChunkBytes {
    size_t slices, weights, indices, fields;
  };
  using Fits = std::function<bool(const ChunkBytes&)>;

  struct Chunk {
    uint32_t first_slice = 0, last_slice = 0;
    uint32_t first_row = 0, first_index = 0;          // where the chunk's weights and indices begin
    VertexBufferObject slices{GL_COPY_WRITE_BUFFER};  // entries of slices first to last
    VertexBufferObject weights{GL_COPY_WRITE_BUFFER};
    VertexBufferObject indices{GL_COPY_WRITE_BUFFER};
    VertexBufferObject fields{GL_COPY_WRITE_BUFFER};
    uint32_t vertex_count() const;
  };

  static ChunkBytes chunk_bytes(const CompactStencilTable& table, uint32_t first, uint32_t last);

  // Uploads table in the fewest chunks (greedily, in slice order) that each fit. Unsupported
  // when one slice alone does not fit (the reason names the limit given in limit), failed when
  // the GL runs out of memory for them (its GL_OUT_OF_MEMORY stays queued for the caller).
  InitOutcome upload(const CompactStencilTable& table, const Fits& fits, const std::string& limit);

  // Replaces the control vertices: control_vertex_count() positions.
  void update_control_vertices(const Vec3f* control_vertices);

  uint32_t vertex_count() const { return n_; }
  uint32_t control_vertex_count() const { return n_cv_; }
  uint32_t index_bytes() const { return index_bytes_; }
  const std::vector<std::unique_ptr<Chunk>>& chunks() const { return chunks_; }

  // 4 floats per control vertex (x, y, z, 0), refilled every frame by update_control_vertices.
  VertexBufferObject control_vertices{GL_COPY_WRITE_BUFFER};

 private:
  uint32_t n_ = 0;
  uint32_t n_cv_ = 0;
  uint32_t index_bytes_ = 2;
  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::vector<float> padded_;
};

// The evaluation both GPU evaluators run, in GLSL, four vertices (a quad: half a slice) per
// invocation: quad_sums(q) gives the foot frames of quad q of the chunk as vectors over its
// four lanes, quad_rule(q, sums, ...) their positions and normals. The stage defines in front
// of it: uint slice_entry(uint i) (word i of the chunk's slice entries), vec4 weight4(uint t)
// (texel t of its weights, 6 per row), uint cv_index(uint e) (its index element e), vec4
// field4(uint t) (texel t of its fields, 14 per slice), vec3 control_vertex(uint i) and the
// uniforms row_base and index_base (the table's row and index element the chunk starts at).
extern const char* const kStencilGlslBody;

// GLSL statements that pack a quad's results as 6 (kPositionNormal) or 9 vec4s of the
// output's interleaved floats, four vertices in order, each given to emit(i, "vec4(...)"):
// from the vectors px, py, pz, nx, ny, nz, or the sums' fields for the foot frame.
std::string pack_quad_outputs(StencilOutput output,
                              const std::function<std::string(int, const std::string&)>& emit);
