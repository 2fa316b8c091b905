#include "tools/subdiv/mesh_import.h"

#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "tools/subdiv/mesh_welding.h"

namespace {

std::string describe(const Vec3f& p) {
  char text[96];
  std::snprintf(text, sizeof text, "(%g, %g, %g)", p.x, p.y, p.z);
  return text;
}

// Node trees deeper than this are taken as broken rather than walked.
constexpr int kMaxNodeDepth = 1000;

// Appends the polygons of every mesh that node and its descendants place, in world
// coordinates. Returns false with error (without the path) on a bad point or index.
bool collect(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent, int depth,
             CageMesh& mesh, std::string& error) {
  if (depth > kMaxNodeDepth) {
    error = "the node tree is deeper than " + std::to_string(kMaxNodeDepth);
    return false;
  }
  const aiMatrix4x4 transform = parent * node.mTransformation;
  for (unsigned n = 0; n < node.mNumMeshes; ++n) {
    const unsigned m = node.mMeshes[n];
    if (m >= scene.mNumMeshes || !scene.mMeshes[m]) continue;
    const aiMesh& part = *scene.mMeshes[m];
    const size_t base = mesh.points.size();
    if (base + part.mNumVertices > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      error = "more than 2^31 - 1 points";
      return false;
    }
    for (unsigned i = 0; i < part.mNumVertices; ++i) {
      const aiVector3D v = transform * part.mVertices[i];
      const Vec3f p{v.x, v.y, v.z};
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        error = "point " + std::to_string(i) + " of mesh " + std::to_string(m) +
                " has a coordinate that is not a finite float " + describe(p);
        return false;
      }
      mesh.points.push_back(p);
    }
    for (unsigned f = 0; f < part.mNumFaces; ++f) {
      const aiFace& face = part.mFaces[f];
      if (face.mNumIndices < 3) continue;
      for (unsigned k = 0; k < face.mNumIndices; ++k) {
        if (face.mIndices[k] >= part.mNumVertices) {
          error = "face " + std::to_string(f) + " of mesh " + std::to_string(m) +
                  " names a point out of range";
          return false;
        }
      }
      mesh.face_sizes.push_back(static_cast<int32_t>(face.mNumIndices));
      for (unsigned k = 0; k < face.mNumIndices; ++k) {
        mesh.face_vertices.push_back(static_cast<int32_t>(base + face.mIndices[k]));
      }
    }
  }
  for (unsigned c = 0; c < node.mNumChildren; ++c) {
    if (node.mChildren[c] &&
        !collect(scene, *node.mChildren[c], transform, depth + 1, mesh, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool import_mesh(const std::string& path, CageMesh& mesh, std::string& error) {
  std::error_code ec;
  // A device or a directory would be read forever or fail obscurely.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = path + ": not a regular file";
    return false;
  }
  Assimp::Importer importer;
  // No post-processing: no triangulation, so quads stay quads for Catmull-Clark, and the node
  // transforms are applied here (Assimp's own step asserts on some scenes).
  const aiScene* scene = importer.ReadFile(path, 0);
  if (!scene) {
    error = path + ": Assimp cannot read it: " + importer.GetErrorString();
    return false;
  }
  mesh = CageMesh{};
  if (scene->mRootNode && !collect(*scene, *scene->mRootNode, aiMatrix4x4(), 0, mesh, error)) {
    error = path + ": " + error;
    return false;
  }
  weld_mesh(mesh);
  if (mesh.face_sizes.empty()) {
    error = path + ": no faces (points or lines only, or every face degenerate)";
    return false;
  }
  return true;
}
