#include "tools/subdiv/mesh_welding.h"

#include <cstring>
#include <unordered_map>

namespace {

struct PointBits {
  uint32_t x, y, z;
  bool operator==(const PointBits&) const = default;
};

struct PointBitsHash {
  size_t operator()(const PointBits& p) const {
    uint64_t h = p.x * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + p.y * 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) + p.z * 0x94D049BB133111EBull;
    return static_cast<size_t>(h ^ (h >> 32));
  }
};

PointBits bits_of(const Vec3f& p) {
  // -0 and +0 are the same place.
  const Vec3f q{p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
  PointBits b;
  std::memcpy(&b.x, &q.x, 4);
  std::memcpy(&b.y, &q.y, 4);
  std::memcpy(&b.z, &q.z, 4);
  return b;
}

}  // namespace

void weld_mesh(CageMesh& mesh) {
  std::unordered_map<PointBits, int32_t, PointBitsHash> first;
  first.reserve(mesh.points.size());
  std::vector<int32_t> merged(mesh.points.size());
  for (size_t i = 0; i < mesh.points.size(); ++i) {
    merged[i] = first.try_emplace(bits_of(mesh.points[i]), static_cast<int32_t>(i)).first->second;
  }

  // Faces on merged indices, without repeated corners; then points renumbered by first use.
  std::vector<int32_t> sizes, corners, face;
  sizes.reserve(mesh.face_sizes.size());
  corners.reserve(mesh.face_vertices.size());
  size_t at = 0;
  for (int32_t n : mesh.face_sizes) {
    face.clear();
    for (int32_t k = 0; k < n; ++k) {
      const int32_t v = merged[static_cast<size_t>(mesh.face_vertices[at + k])];
      bool seen = false;
      for (int32_t u : face) seen = seen || u == v;
      if (!seen) face.push_back(v);
    }
    at += static_cast<size_t>(n);
    if (face.size() < 3) continue;
    sizes.push_back(static_cast<int32_t>(face.size()));
    corners.insert(corners.end(), face.begin(), face.end());
  }

  std::vector<int32_t> renumbered(mesh.points.size(), -1);
  std::vector<Vec3f> points;
  for (int32_t& v : corners) {
    int32_t& r = renumbered[static_cast<size_t>(v)];
    if (r < 0) {
      r = static_cast<int32_t>(points.size());
      points.push_back(mesh.points[static_cast<size_t>(v)]);
    }
    v = r;
  }
  mesh.points = std::move(points);
  mesh.face_sizes = std::move(sizes);
  mesh.face_vertices = std::move(corners);
}
