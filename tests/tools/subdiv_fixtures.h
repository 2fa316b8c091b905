#pragma once

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tests/e2e/velgo_process.h"

// A scratch directory for one test, removed with everything in it at the end.
class SubdivScratch {
 public:
  explicit SubdivScratch(const char* name) {
    path_ = std::filesystem::temp_directory_path() /
            (std::string("velgo_subdiv_") + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~SubdivScratch() { std::filesystem::remove_all(path_); }
  SubdivScratch(const SubdivScratch&) = delete;
  SubdivScratch& operator=(const SubdivScratch&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
    return file(name);
  }
  // The names of the files in the directory, sorted.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

// The cube [-1, 1]^3 as six quads, counter-clockwise seen from outside.
inline const char* kCubeObj =
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
    "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

// A regular tetrahedron around the origin, four outward triangles.
inline const char* kTetrahedronObj =
    "v 1 1 1\nv 1 -1 -1\nv -1 1 -1\nv -1 -1 1\n"
    "f 1 2 3\nf 1 4 2\nf 1 3 4\nf 2 4 3\n";

// A square pyramid: one quad and four triangles (a mixed cage).
inline const char* kPyramidObj =
    "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nv 0 0 1.5\n"
    "f 1 4 3 2\nf 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\n";

// A latitude-longitude sphere of the given radius around the origin as an OBJ text, with
// outward triangles; every edge is shorter than radius * pi / rings. Triangles whose first
// corner lies above z = hole_above leave a hole.
// inward turns the faces to face the centre; index_base is added to every face index, for a
// sphere written after index_base other points.
inline std::string sphere_obj(double radius, int rings, int segments, double hole_above = 1e300,
                              bool inward = false, int index_base = 0) {
  std::vector<double> heights{1e300};  // OBJ indices count from 1
  std::string text;
  auto vertex = [&](double theta, double phi) {
    text += "v " + std::to_string(radius * std::sin(theta) * std::cos(phi)) + " " +
            std::to_string(radius * std::sin(theta) * std::sin(phi)) + " " +
            std::to_string(radius * std::cos(theta)) + "\n";
    heights.push_back(radius * std::cos(theta));
  };
  vertex(0, 0);
  for (int r = 1; r < rings; ++r)
    for (int s = 0; s < segments; ++s)
      vertex(std::numbers::pi * r / rings, 2 * std::numbers::pi * s / segments);
  vertex(std::numbers::pi, 0);
  const int south = 1 + (rings - 1) * segments + 1;  // OBJ indices count from 1
  auto at = [&](int r, int s) { return 2 + (r - 1) * segments + (s % segments); };
  auto face = [&](int a, int b, int c) {
    if (heights[static_cast<size_t>(a)] > hole_above) return;
    if (inward) std::swap(b, c);
    text += "f " + std::to_string(a + index_base) + " " + std::to_string(b + index_base) + " " +
            std::to_string(c + index_base) + "\n";
  };
  for (int s = 0; s < segments; ++s) {
    face(1, at(1, s), at(1, s + 1));
    face(south, at(rings - 1, s + 1), at(rings - 1, s));
    for (int r = 1; r + 1 < rings; ++r) {
      face(at(r, s), at(r + 1, s), at(r + 1, s + 1));
      face(at(r, s), at(r + 1, s + 1), at(r, s + 1));
    }
  }
  return text;
}

// The number of points of sphere_obj(radius, rings, segments).
inline int sphere_points(int rings, int segments) { return 2 + (rings - 1) * segments; }

// velgo_make_model with the given arguments.
inline ProcessResult run_make_model(const std::vector<std::string>& args) {
  return run_process(VELGO_MAKE_MODEL_PATH, args, 120.0);
}
