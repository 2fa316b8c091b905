#include "tools/subdiv/mesh_import.h"

#include <assimp/postprocess.h>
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

}  // namespace

bool import_mesh(const std::string& path, CageMesh& mesh, std::string& error) {
  std::error_code ec;
  // A device or a directory would be read forever or fail obscurely.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = path + ": not a regular file";
    return false;
  }
  Assimp::Importer importer;
  // Baking the node transforms keeps the parts of a scene where the file puts them; no
  // triangulation, so quads stay quads for Catmull-Clark.
  const aiScene* scene = importer.ReadFile(path, aiProcess_PreTransformVertices);
  if (!scene) {
    error = path + ": Assimp cannot read it: " + importer.GetErrorString();
    return false;
  }
  mesh = CageMesh{};
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& part = *scene->mMeshes[m];
    const size_t base = mesh.points.size();
    if (base + part.mNumVertices > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      error = path + ": more than 2^31 - 1 points";
      return false;
    }
    for (unsigned i = 0; i < part.mNumVertices; ++i) {
      const aiVector3D& v = part.mVertices[i];
      const Vec3f p{v.x, v.y, v.z};
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        error = path + ": point " + std::to_string(i) + " of mesh " + std::to_string(m) +
                " has a coordinate that is not a finite float " + describe(p);
        return false;
      }
      mesh.points.push_back(p);
    }
    for (unsigned f = 0; f < part.mNumFaces; ++f) {
      const aiFace& face = part.mFaces[f];
      if (face.mNumIndices < 3) continue;
      mesh.face_sizes.push_back(static_cast<int32_t>(face.mNumIndices));
      for (unsigned k = 0; k < face.mNumIndices; ++k) {
        if (face.mIndices[k] >= part.mNumVertices) {
          error = path + ": face " + std::to_string(f) + " of mesh " + std::to_string(m) +
                  " names a point out of range";
          return false;
        }
        mesh.face_vertices.push_back(static_cast<int32_t>(base + face.mIndices[k]));
      }
    }
  }
  weld_mesh(mesh);
  if (mesh.face_sizes.empty()) {
    error = path + ": no faces (points or lines only, or every face degenerate)";
    return false;
  }
  return true;
}
