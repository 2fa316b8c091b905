#include "model/face_batches.h"

#include <algorithm>
#include <cassert>

FaceBatches group_faces_by_highest_vertex(const std::vector<Triangle>& faces, uint32_t vertex_count,
                                          uint32_t batches) {
  assert(batches > 0 && "at least one batch");
  batches = std::max(1u, std::min(batches, vertex_count));
  FaceBatches out;
  out.first_vertex.resize(batches + 1);
  for (uint32_t b = 0; b <= batches; ++b) {
    out.first_vertex[b] = uint32_t(uint64_t{vertex_count} * b / batches);
  }
  const auto batch_of = [&](const Triangle& t) {
    const int32_t highest = std::max({t.v[0], t.v[1], t.v[2]});
    assert(highest >= 0 && uint32_t(highest) < vertex_count && "faces index the vertices");
    // The last range start not above the vertex.
    return uint32_t(std::upper_bound(out.first_vertex.begin() + 1, out.first_vertex.end() - 1,
                                     uint32_t(highest)) -
                    (out.first_vertex.begin() + 1));
  };
  std::vector<uint32_t> counts(batches, 0);
  for (const Triangle& t : faces) ++counts[batch_of(t)];
  out.first_face.assign(batches + 1, 0);
  for (uint32_t b = 0; b < batches; ++b) out.first_face[b + 1] = out.first_face[b] + counts[b];
  out.faces.resize(faces.size());
  std::vector<uint32_t> next(out.first_face.begin(), out.first_face.end() - 1);
  for (const Triangle& t : faces) out.faces[next[batch_of(t)]++] = t;
  return out;
}
