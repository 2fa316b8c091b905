#include "tools/subdiv/cage_simplifier.h"

#include <meshoptimizer.h>

#include "tools/subdiv/mesh_welding.h"

void triangulate_fans(CageMesh& mesh) {
  if (mesh.all_triangles()) return;
  std::vector<int32_t> corners;
  corners.reserve(mesh.face_vertices.size() * 2);
  size_t at = 0;
  for (int32_t n : mesh.face_sizes) {
    for (int32_t k = 1; k + 1 < n; ++k) {
      corners.push_back(mesh.face_vertices[at]);
      corners.push_back(mesh.face_vertices[at + k]);
      corners.push_back(mesh.face_vertices[at + k + 1]);
    }
    at += static_cast<size_t>(n);
  }
  mesh.face_vertices = std::move(corners);
  mesh.face_sizes.assign(mesh.face_vertices.size() / 3, 3);
}

uint32_t simplify_cage(CageMesh& mesh, uint32_t target_faces) {
  triangulate_fans(mesh);
  if (mesh.face_count() <= target_faces) return mesh.face_count();
  std::vector<unsigned> indices(mesh.face_vertices.begin(), mesh.face_vertices.end());
  std::vector<unsigned> simplified(indices.size());
  // No error bound (1 is the whole extent of the mesh): the face count is what was asked for.
  const float target_error = 1.0f;
  const size_t n = meshopt_simplify(simplified.data(), indices.data(), indices.size(),
                                    &mesh.points[0].x, mesh.points.size(), sizeof(Vec3f),
                                    size_t{target_faces} * 3, target_error, 0, nullptr);
  mesh.face_vertices.assign(simplified.begin(),
                            simplified.begin() + static_cast<std::ptrdiff_t>(n));
  mesh.face_sizes.assign(n / 3, 3);
  weld_mesh(mesh);  // drops the points no face uses any more
  return mesh.face_count();
}
