#pragma once

#include <cstdint>
#include <vector>

#include "model/two_scale_mesh.h"

// The faces regrouped so that each of a few batches can be drawn as soon as a prefix of the
// vertices is written: batch b holds the faces whose highest vertex lies in the b-th of
// `batches` equal vertex ranges, in their given order (so the vertex cache order holds within).
struct FaceBatches {
  std::vector<Triangle> faces;
  std::vector<uint32_t> first_face;    // batch b: faces [first_face[b], first_face[b + 1])
  std::vector<uint32_t> first_vertex;  // batch b's vertex range: [first_vertex[b], [b + 1])

  uint32_t batch_count() const { return uint32_t(first_face.size()) - 1; }
};

// faces must index below vertex_count; batches > 0 (fewer when there are fewer vertices).
FaceBatches group_faces_by_highest_vertex(const std::vector<Triangle>& faces, uint32_t vertex_count,
                                          uint32_t batches);
