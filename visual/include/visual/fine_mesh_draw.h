#pragma once

#include <cstdint>
#include <vector>

#include "gl/gl_handle.h"
#include "model/face_batches.h"

class TwoScaleMesh;

// The fine mesh as the renderers that draw from buffer objects draw it: the faces in an
// element buffer, drawn as points or triangles from the arrays the renderer has set up.
// Move-only; creating and drawing need a current GL context.
class FineMeshFaces {
 public:
  // Uploads the model's faces (3 indices each, within its fine vertices: the reader refuses
  // any other) for its fine vertex count; with a vertex_order (buffer vertex p is the model's
  // vertex vertex_order[p], a permutation) the faces index the buffer in that order. Leaves
  // no element buffer bound. With batches > 1 the faces are also cut into that many runs
  // in their order (split_faces_in_order), drawn one by one by draw_batch.
  void create(const TwoScaleMesh& model, const std::vector<uint32_t>& vertex_order = {},
              uint32_t batches = 1);

  // vertex_count() points when polygon_mode is 0, otherwise the faces as triangles (the
  // element buffer bound only for the call).
  void draw(int polygon_mode) const;

  // One batch: a run of the faces, or as points an equal share of the vertices in order.
  // The batches in order draw what draw draws; batch b reads only the vertices below
  // batch_needs(b, polygon_mode).
  void draw_batch(uint32_t batch, int polygon_mode) const;
  uint32_t batch_count() const { return batches_.batch_count(); }
  uint32_t batch_needs(uint32_t batch, int polygon_mode) const {
    return polygon_mode == 0 ? point_batch_end(batch) : batches_.vertices_needed[batch];
  }

  // The counts at creation: the renderers' buffers hold the vertices they were built with,
  // and the shell re-creates a renderer whenever the model changes.
  uint32_t vertex_count() const { return n_vertices_; }
  int32_t index_count() const { return n_indices_; }

 private:
  BufferHandle buffer_;
  int32_t n_indices_ = 0;
  uint32_t n_vertices_ = 0;
  uint32_t point_batch_end(uint32_t batch) const {
    return uint32_t(uint64_t{n_vertices_} * (batch + 1) / batch_count());
  }

  FaceBatches batches_{{0, 0}, {0}};
};
