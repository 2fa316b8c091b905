#include "tools/subdiv/displacement_fill.h"

#include <cassert>

uint64_t fill_from_neighbours(FineMesh& fine, const std::vector<Vec3f>& foot,
                              const std::vector<Vec3f>& normal, std::vector<uint8_t>& known,
                              int max_passes) {
  assert(known.size() == fine.vertices.size() && foot.size() == known.size() &&
         normal.size() == known.size() && "one foot, normal and flag per fine vertex");
  const size_t n = fine.vertices.size();
  // Neighbours of each vertex across the triangles' edges (repeats are harmless: an edge
  // shared by two triangles counts twice on both sides alike).
  std::vector<uint32_t> first(n + 1, 0);
  for (const Triangle& t : fine.triangles)
    for (int k = 0; k < 3; ++k) first[static_cast<size_t>(t.v[k]) + 1] += 2;
  for (size_t j = 0; j < n; ++j) first[j + 1] += first[j];
  std::vector<uint32_t> fill(first.begin(), first.end() - 1);
  std::vector<int32_t> ring(first.back());
  for (const Triangle& t : fine.triangles) {
    for (int k = 0; k < 3; ++k) {
      const size_t v = static_cast<size_t>(t.v[k]);
      ring[fill[v]++] = t.v[(k + 1) % 3];
      ring[fill[v]++] = t.v[(k + 2) % 3];
    }
  }

  uint64_t filled = 0;
  std::vector<size_t> front;
  for (int pass = 0; pass < max_passes; ++pass) {
    front.clear();
    for (size_t j = 0; j < n; ++j) {
      if (known[j]) continue;
      for (uint32_t r = first[j]; r < first[j + 1]; ++r) {
        if (known[static_cast<size_t>(ring[r])]) {
          front.push_back(j);
          break;
        }
      }
    }
    if (front.empty()) break;
    for (size_t j : front) {
      double d = 0, su = 0, sv = 0;
      int count = 0;
      for (uint32_t r = first[j]; r < first[j + 1]; ++r) {
        const size_t k = static_cast<size_t>(ring[r]);
        if (!known[k]) continue;
        const FineScaleVertex& v = fine.vertices[k];
        const Vec3f at = foot[k] + v.displacement * normal[k];
        d += dot(at - foot[j], normal[j]);
        su += v.tangent_u[0];
        sv += v.tangent_v[0];
        ++count;
      }
      FineScaleVertex& v = fine.vertices[j];
      v.displacement = static_cast<float>(d / count);
      v.tangent_u = {static_cast<float>(su / count), 1.0f, 0.0f};
      v.tangent_v = {static_cast<float>(sv / count), 0.0f, 1.0f};
    }
    for (size_t j : front) known[j] = 1;
    filled += front.size();
  }
  return filled;
}
