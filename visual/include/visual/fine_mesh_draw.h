#pragma once

#include <cstdint>
#include <vector>

#include "gl/gl_handle.h"

class TwoScaleMesh;

// The fine mesh as the renderers that draw from buffer objects draw it: the faces in an
// element buffer, drawn as points or triangles from the arrays the renderer has set up.
// Move-only; creating and drawing need a current GL context.
class FineMeshFaces {
 public:
  // Uploads the model's faces (3 indices each, within its fine vertices: the reader refuses
  // any other) for its fine vertex count; with a vertex_order (buffer vertex p is the model's
  // vertex vertex_order[p], a permutation) the faces index the buffer in that order. Leaves
  // no element buffer bound.
  void create(const TwoScaleMesh& model, const std::vector<uint32_t>& vertex_order = {});

  // vertex_count() points when polygon_mode is 0, otherwise the faces as triangles (the
  // element buffer bound only for the call).
  void draw(int polygon_mode) const;

  // The counts at creation: the renderers' buffers hold the vertices they were built with,
  // and the shell re-creates a renderer whenever the model changes.
  uint32_t vertex_count() const { return n_vertices_; }
  int32_t index_count() const { return n_indices_; }

 private:
  BufferHandle buffer_;
  int32_t n_indices_ = 0;
  uint32_t n_vertices_ = 0;
};
