#include "model/face_batches.h"

#include <algorithm>
#include <cassert>

FaceBatches split_faces_in_order(const std::vector<Triangle>& faces, uint32_t batches) {
  assert(batches > 0 && "at least one batch");
  const uint64_t count = faces.size();
  batches = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(batches, count)));
  FaceBatches out;
  out.first_face.resize(batches + 1);
  out.vertices_needed.resize(batches);
  for (uint32_t b = 0; b <= batches; ++b) out.first_face[b] = uint32_t(count * b / batches);
  int64_t highest = -1;
  for (uint32_t b = 0; b < batches; ++b) {
    for (uint32_t f = out.first_face[b]; f < out.first_face[b + 1]; ++f) {
      for (int32_t v : faces[f].v) {
        assert(v >= 0 && "faces index the vertices");
        highest = std::max<int64_t>(highest, v);
      }
    }
    out.vertices_needed[b] = uint32_t(highest + 1);
  }
  return out;
}
