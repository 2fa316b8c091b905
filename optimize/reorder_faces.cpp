#include "optimize/reorder_faces.h"

#include <cstdio>

bool replace_faces_from_groups(const std::vector<PrimitiveGroup>& groups, uint32_t vertex_count,
                               std::vector<Triangle>& faces) {
  std::vector<uint32_t> output;
  output.reserve(faces.size() * 3);
  append_group_triangles(groups, output);
  bool valid = output.size() / 3 == faces.size();
  for (size_t i = 0; valid && i < output.size(); ++i) valid = output[i] < vertex_count;
  if (!valid) {
    std::printf("Error while reordering indices with TriStripper. Aborting.\n");
    return false;
  }
  for (size_t t = 0; t < faces.size(); ++t) {
    for (int c = 0; c < 3; ++c) faces[t].v[c] = static_cast<int32_t>(output[3 * t + c]);
  }
  return true;
}
