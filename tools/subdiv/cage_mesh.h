#pragma once

#include <cstdint>
#include <vector>

#include "model/vec3f.h"

// A polygon mesh: points and faces, face f having face_sizes[f] corners listed in
// face_vertices from the sum of the earlier sizes on. Faces wind counter-clockwise seen from
// the outside, as the importers deliver them.
struct CageMesh {
  std::vector<Vec3f> points;
  std::vector<int32_t> face_sizes;
  std::vector<int32_t> face_vertices;

  uint32_t face_count() const { return static_cast<uint32_t>(face_sizes.size()); }
  bool all_triangles() const {
    for (int32_t n : face_sizes)
      if (n != 3) return false;
    return true;
  }
};
