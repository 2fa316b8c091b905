#include <cstdio>
#include <vector>

#include "model/two_scale_mesh.h"
#include "optimize/primitive_group.h"
#include "optimize/reorder_faces.h"
#include "optimize/triangle_stripper.h"
#include "optimize/visit_statistics.h"

namespace {

constexpr uint32_t kCacheSize = 18;

// Index of the first face with a corner outside the fine vertices, or faces.size().
size_t first_invalid_face(const TwoScaleMesh& mesh) {
  const auto n = static_cast<int64_t>(mesh.fine_vertices.size());
  for (size_t t = 0; t < mesh.faces.size(); ++t) {
    for (int32_t v : mesh.faces[t].v) {
      if (v < 0 || v >= n) return t;
    }
  }
  return mesh.faces.size();
}

bool report_invalid_faces(const TwoScaleMesh& mesh) {
  const size_t bad = first_invalid_face(mesh);
  if (bad == mesh.faces.size()) return false;
  const Triangle& t = mesh.faces[bad];
  std::printf(
      "Error: face %zu (%d %d %d) refers to a fine vertex outside 0..%zu; faces left as "
      "they are.\n",
      bad, t.v[0], t.v[1], t.v[2],
      mesh.fine_vertices.empty() ? size_t{0} : mesh.fine_vertices.size() - 1);
  return true;
}

}  // namespace

void TwoScaleMesh::optimize_indices() {
  std::printf("*** Optimization of triangle indices:\n");
  // Faces that refer to missing vertices cannot be simulated or renumbered safely.
  if (report_invalid_faces(*this)) return;
  std::printf("Pre-optimization visits statistics:\n");
  VisitStatistics statistics(reinterpret_cast<const uint32_t*>(faces.data()), triangle_count(),
                             fine_vertex_count(), kCacheSize);
  statistics.count_visits();
  reorder_triangles();
  renumber_vertices();
  std::printf("Post-optimization visits statistics:\n");
  statistics.indices = reinterpret_cast<const uint32_t*>(faces.data());
  statistics.count_visits();
}

void TwoScaleMesh::reorder_triangles() {
  if (report_invalid_faces(*this)) return;
  std::vector<PrimitiveGroup> groups;
  {
    std::vector<uint32_t> index_list;
    index_list.reserve(faces.size() * 3);
    for (const Triangle& t : faces) {
      for (int32_t v : t.v) index_list.push_back(static_cast<uint32_t>(v));
    }
    TriangleStripper stripper(index_list);
    stripper.set_cache_size(kCacheSize);
    stripper.set_push_cache_hits(false);
    stripper.strip(groups);
  }
  replace_faces_from_groups(groups, fine_vertex_count(), faces);
}

void TwoScaleMesh::renumber_vertices() {
  if (report_invalid_faces(*this)) return;
  const size_t n = fine_vertices.size();
  std::vector<int32_t> new_number(n, -1);
  int32_t next = 0;
  for (const Triangle& t : faces) {
    for (int32_t v : t.v) {
      if (new_number[v] < 0) new_number[v] = next++;
    }
  }
  // Vertices no face uses keep their relative order after all used ones.
  for (size_t i = 0; i < n; ++i) {
    if (new_number[i] < 0) new_number[i] = next++;
  }
  for (Triangle& t : faces) {
    for (int32_t& v : t.v) v = new_number[v];
  }
  std::vector<FineScaleVertex> renumbered(n);
  for (size_t i = 0; i < n; ++i) renumbered[new_number[i]] = std::move(fine_vertices[i]);
  fine_vertices = std::move(renumbered);
}
