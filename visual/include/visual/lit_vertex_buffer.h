#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gl/gl_handle.h"
#include "visual/fine_mesh_draw.h"

class TwoScaleMesh;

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

  // Maps the vertex buffer write-only, calls evaluate(float* out) to fill vertex_count()
  // vertices, then unmaps (a failed unmap is tried once more, its result ignored).
  template <typename Evaluate>
  Write write(Evaluate&& evaluate) {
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

  BufferHandle vertex_buffer_;  // faces_.vertex_count() vertices
  FineMeshFaces faces_;
};
