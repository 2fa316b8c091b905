#include "tests/model/fscanf_reference_reader.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

bool refuse(std::string& reason, const std::string& why) {
  reason = why;
  return false;
}

bool finite(std::initializer_list<float> values) {
  for (float value : values) {
    if (!std::isfinite(value)) return false;
  }
  return true;
}

}  // namespace

bool read_with_fscanf(const char* path, TwoScaleMesh& mesh, std::string& reason) {
  mesh = TwoScaleMesh{};
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "r"));
  if (!file) return refuse(reason, "cannot open");
  struct stat info {};
  if (fstat(fileno(file.get()), &info) != 0) return refuse(reason, "cannot stat");
  return read_with_fscanf(file.get(), info.st_size, mesh, reason);
}

bool read_with_fscanf(FILE* f, long long size, TwoScaleMesh& mesh, std::string& reason) {
  mesh = TwoScaleMesh{};
  // Every item takes at least one byte, so a larger count cannot be held by the file.
  const auto too_many = [&](long long count) { return count > size - std::ftell(f); };

  int cv_count = 0, polygon_count = 0;
  int got = std::fscanf(f, "%d %d", &cv_count, &polygon_count);
  if (got != 2) return refuse(reason, "header");
  if (cv_count < 0 || polygon_count < 0) return refuse(reason, "negative header count");
  if (too_many(cv_count) || too_many(polygon_count)) return refuse(reason, "absurd header count");
  mesh.control_vertices.resize(static_cast<size_t>(cv_count));
  for (Vec3f& p : mesh.control_vertices) {
    if (std::fscanf(f, "%f %f %f", &p.x, &p.y, &p.z) != 3) return refuse(reason, "control vertex");
    if (!finite({p.x, p.y, p.z})) return refuse(reason, "control vertex not finite");
  }

  for (int i = 0; i < polygon_count; ++i) {
    int corners = 0;
    if (std::fscanf(f, "%d ", &corners) != 1) return refuse(reason, "corner count");
    if (corners < 0 || too_many(corners)) return refuse(reason, "bad corner count");
    for (int j = 0; j < corners; ++j) {
      int corner = 0;
      if (std::fscanf(f, "%d ", &corner) != 1) return refuse(reason, "corner");
    }
  }
  mesh.modified.assign(mesh.control_vertices.size(), false);

  int fine_count = 0, triangle_count = 0;
  if (std::fscanf(f, "%d %d", &fine_count, &triangle_count) != 2) {
    return refuse(reason, "second header");
  }
  if (fine_count < 0 || triangle_count < 0) return refuse(reason, "negative second header count");
  if (too_many(fine_count) || too_many(triangle_count)) {
    return refuse(reason, "absurd second header count");
  }
  mesh.fine_vertices.resize(static_cast<size_t>(fine_count));
  for (FineScaleVertex& v : mesh.fine_vertices) {
    got = std::fscanf(f, "%f%*[^(]%*c%f %f %f%*c%*[^(]%*c%f %f %f%*c", &v.displacement,
                      &v.tangent_u[0], &v.tangent_u[1], &v.tangent_u[2], &v.tangent_v[0],
                      &v.tangent_v[1], &v.tangent_v[2]);
    if (got != 7) return refuse(reason, "fine vertex record");
    if (!finite({v.displacement, v.tangent_u[0], v.tangent_u[1], v.tangent_u[2], v.tangent_v[0],
                 v.tangent_v[1], v.tangent_v[2]})) {
      return refuse(reason, "fine vertex not finite");
    }
    int coefficient_count = 0;
    if (std::fscanf(f, "%d", &coefficient_count) != 1) return refuse(reason, "coefficient count");
    if (coefficient_count < 0 || too_many(coefficient_count)) {
      return refuse(reason, "bad coefficient count");
    }
    v.coefficients.resize(static_cast<size_t>(coefficient_count));
    for (CVCoefficient& k : v.coefficients) {
      got = std::fscanf(f, "%*[^(]%*c%d %f %f %f%*c", &k.cv, &k.w_pt, &k.w_du, &k.w_dv);
      if (got != 4) return refuse(reason, "coefficient");
      if (k.cv < 0 || k.cv >= cv_count) return refuse(reason, "cv out of range");
      if (!finite({k.w_pt, k.w_du, k.w_dv})) return refuse(reason, "weight not finite");
    }
  }

  mesh.faces.resize(static_cast<size_t>(triangle_count));
  for (Triangle& t : mesh.faces) {
    if (std::fscanf(f, "%d %d %d", &t.v[0], &t.v[1], &t.v[2]) != 3) {
      return refuse(reason, "triangle");
    }
    for (int index : t.v) {
      if (index < 0 || index >= fine_count) return refuse(reason, "triangle index out of range");
    }
  }
  return true;
}
