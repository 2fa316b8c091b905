#pragma once

#include <cstdint>
#include <vector>

#include "model/two_scale_mesh.h"

// The faces, in their own order, cut into a few batches that can each be drawn as soon as
// a prefix of the vertices is written: batch b is the b-th of `batches` near-equal runs of
// faces, and needs the vertices below the highest one that it or an earlier batch names.
struct FaceBatches {
  std::vector<uint32_t> first_face;       // batch b: faces [first_face[b], first_face[b + 1])
  std::vector<uint32_t> vertices_needed;  // batch b: vertices [0, vertices_needed[b]); rising

  uint32_t batch_count() const { return uint32_t(vertices_needed.size()); }
};

// batches > 0 (fewer when there are fewer faces, one when there are none); every index of
// faces must be non-negative.
FaceBatches split_faces_in_order(const std::vector<Triangle>& faces, uint32_t batches);
