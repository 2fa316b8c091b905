#pragma once

#include "tools/model_generator.h"
#include "tools/subdiv/cage_mesh.h"
#include "tools/subdiv/cage_subdivision.h"
#include "tools/subdiv/progress_bar.h"

// A cage and its refinement as a model to write: the cage points are the control vertices,
// its faces the control polygons. Neither is owned; both must outlive the model.
class SubdividedModel final : public ModelSource {
 public:
  SubdividedModel(const CageMesh& cage, const FineMesh& fine);

  // A bar advanced by one for every fine vertex handed out (none: nullptr, the default).
  void set_progress(ProgressBar* bar) { progress_ = bar; }

  uint32_t control_vertex_count() const override;
  Vec3f control_vertex(uint32_t i) const override { return cage_.points[i]; }
  uint32_t polygon_count() const override { return cage_.face_count(); }
  void polygon(uint32_t i, std::vector<int32_t>& corners) const override;
  uint32_t fine_vertex_count() const override;
  void fine_vertex(uint32_t j, FineScaleVertex& out) const override;
  uint32_t triangle_count() const override;
  Triangle triangle(uint32_t k) const override { return fine_.triangles[k]; }

 private:
  const CageMesh& cage_;
  const FineMesh& fine_;
  std::vector<size_t> face_starts_;
  ProgressBar* progress_ = nullptr;
};

// Coefficients per fine vertex: fewest, mean, most, and all of them.
struct CoefficientStatistics {
  size_t min = 0;
  double mean = 0.0;
  size_t max = 0;
  uint64_t total = 0;
};
CoefficientStatistics coefficient_statistics(const FineMesh& fine);
