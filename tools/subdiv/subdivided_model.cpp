#include "tools/subdiv/subdivided_model.h"

#include <algorithm>

SubdividedModel::SubdividedModel(const CageMesh& cage, const FineMesh& fine)
    : cage_(cage), fine_(fine) {
  face_starts_.reserve(cage.face_sizes.size());
  size_t at = 0;
  for (int32_t n : cage.face_sizes) {
    face_starts_.push_back(at);
    at += static_cast<size_t>(n);
  }
}

uint32_t SubdividedModel::control_vertex_count() const {
  return static_cast<uint32_t>(cage_.points.size());
}

void SubdividedModel::polygon(uint32_t i, std::vector<int32_t>& corners) const {
  const auto first = cage_.face_vertices.begin() + static_cast<std::ptrdiff_t>(face_starts_[i]);
  corners.assign(first, first + cage_.face_sizes[i]);
}

uint32_t SubdividedModel::fine_vertex_count() const {
  return static_cast<uint32_t>(fine_.vertices.size());
}

void SubdividedModel::fine_vertex(uint32_t j, FineScaleVertex& out) const {
  out = fine_.vertices[j];
  if (progress_) progress_->advance(1);
}

uint32_t SubdividedModel::triangle_count() const {
  return static_cast<uint32_t>(fine_.triangles.size());
}

CoefficientStatistics coefficient_statistics(const FineMesh& fine) {
  CoefficientStatistics s;
  if (fine.vertices.empty()) return s;
  s.min = fine.vertices[0].coefficients.size();
  for (const FineScaleVertex& v : fine.vertices) {
    const size_t m = v.coefficients.size();
    s.min = std::min(s.min, m);
    s.max = std::max(s.max, m);
    s.total += m;
  }
  s.mean = static_cast<double>(s.total) / static_cast<double>(fine.vertices.size());
  return s;
}
