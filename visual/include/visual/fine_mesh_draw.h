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
  // no element buffer bound. With batches > 1 the faces are grouped by their highest vertex
  // (group_faces_by_highest_vertex), so that batch b needs only the vertices below
  // batch_end_vertex(b).
  void create(const TwoScaleMesh& model, const std::vector<uint32_t>& vertex_order = {},
              uint32_t batches = 1);

  // vertex_count() points when polygon_mode is 0, otherwise the faces as triangles (the
  // element buffer bound only for the call).
  void draw(int polygon_mode) const;

  // One batch: its vertex range as points, or its faces. The batches in order draw what
  // draw draws.
  void draw_batch(uint32_t batch, int polygon_mode) const;
  uint32_t batch_count() const { return uint32_t(first_face_.size()) - 1; }
  uint32_t batch_end_vertex(uint32_t batch) const { return first_vertex_[batch + 1]; }

  // The counts at creation: the renderers' buffers hold the vertices they were built with,
  // and the shell re-creates a renderer whenever the model changes.
  uint32_t vertex_count() const { return n_vertices_; }
  int32_t index_count() const { return n_indices_; }

 private:
  BufferHandle buffer_;
  int32_t n_indices_ = 0;
  uint32_t n_vertices_ = 0;
  std::vector<uint32_t> first_face_{0, 0};    // batch b: faces [first_face_[b], [b + 1])
  std::vector<uint32_t> first_vertex_{0, 0};  // batch b: vertices [first_vertex_[b], [b + 1])
};
