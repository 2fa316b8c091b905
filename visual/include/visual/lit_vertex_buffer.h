#pragma once

#include <GL/glew.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gl/gl_fence.h"
#include "gl/gl_handle.h"
#include "visual/fine_mesh_draw.h"

class TwoScaleMesh;
struct GlCapabilities;

// The vertex buffer of positions and normals (24 bytes per fine vertex) with the static face
// index buffer, drawn from vertex and normal arrays lit by the fixed pipeline: the one path
// of renderers 1, 4, 5 and 7 and of the benchmark's ceiling. Needs GL_ARB_vertex_buffer_object.
class LitVertexBuffer {
 public:
  static constexpr size_t kVertexBytes = 24;  // position and normal, 3 floats each

  // How write ended: kNotMapped wrote nothing (no vertices, or the mapping gave no pointer;
  // the buffer keeps what it held); kUnmapFailed left undefined contents.
  enum class Write { kWritten, kNotMapped, kUnmapFailed };

  // Creates the vertex buffer for the model's fine vertices with usage, filled from vertices
  // (6 floats each) or undefined when null, and the index buffer of its faces; leaves no
  // buffer bound. Runs once. With a vertex_order (buffer vertex p is the model's vertex
  // vertex_order[p], a permutation) the faces index the buffer in that order.
  void create(const TwoScaleMesh& model, GLenum usage, const float* vertices = nullptr,
              const std::vector<uint32_t>& vertex_order = {});

  // As create, with undefined contents, in storage mapped once for good (write-only,
  // persistent, coherent) and the faces in `batches` runs (FineMeshFaces): a frame is
  // written while the GL draws the batches whose vertices are in already. False where caps
  // lack persistent mapping, there are no vertices or the mapping failed: the buffer is then
  // written by write() as one made by create.
  bool create_streamed(const TwoScaleMesh& model, const GlCapabilities& caps,
                       const std::vector<uint32_t>& vertex_order, uint32_t batches);
  bool streamed() const { return streamed_vertices_ != nullptr; }

  // A streamed frame: streamed_frame() waits until the GL has drawn the last frame from the
  // buffer and gives its vertices to write; draw_streamed calls wait(v) before drawing each
  // batch that needs the vertices [0, v); then a fence marks the frame's reads.
  float* streamed_frame();
  template <typename Wait>
  void draw_streamed(int polygon_mode, Wait&& wait) {
    set_arrays();
    for (uint32_t b = 0; b < faces_.batch_count(); ++b) {
      wait(faces_.batch_needs(b, polygon_mode));
      faces_.draw_batch(b, polygon_mode);
    }
    unset_arrays();
    drawn_ = GlFence::place();
  }

  // Maps the vertex buffer write-only, calls evaluate(float* out) to fill vertex_count()
  // vertices, then unmaps (a failed unmap is tried once more, its result ignored).
  template <typename Evaluate>
  Write write(Evaluate&& evaluate) {
    assert(!streamed() && "a streamed buffer stays mapped");
    float* out = map();
    if (out == nullptr) return Write::kNotMapped;
    evaluate(out);
    return unmap() ? Write::kWritten : Write::kUnmapFailed;
  }

  // Draws the fine vertices as points (polygon_mode 0) or the faces, from the buffer;
  // leaves no array enabled and no buffer bound.
  void draw(int polygon_mode) const;

  GLuint vertex_buffer() const { return vertex_buffer_.get(); }
  uint32_t vertex_count() const { return faces_.vertex_count(); }
  size_t byte_count() const { return size_t{vertex_count()} * kVertexBytes; }

 private:
  float* map();
  bool unmap();
  void set_arrays() const;
  void unset_arrays() const;

  BufferHandle vertex_buffer_;  // faces_.vertex_count() vertices
  FineMeshFaces faces_;
  float* streamed_vertices_ = nullptr;  // the lasting mapping of a streamed buffer
  GlFence drawn_;                       // after the last streamed frame's draws
};
