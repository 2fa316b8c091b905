#pragma once

#include <cstdint>
#include <vector>

#include "gl/light_map.h"
#include "visual/visualization.h"
#include "visual/visualization_registry.h"

class TwoScaleMesh;

// What validation compares a renderer with: the renderer's technique evaluated on the CPU
// (model/fine_vertex_evaluation) every frame at the present control-vertex positions, and
// drawn from client-side arrays, lit per vertex by the fixed GL lights or shaded per
// fragment from the light map through normal-map texture coordinate generation.
class CpuReferenceRenderer : public IVisualization {
 public:
  // mesh must outlive the renderer; its animated set is read at every frame.
  CpuReferenceRenderer(const TwoScaleMesh* mesh, const ValidationReference& reference);
  ~CpuReferenceRenderer() override;

  CpuReferenceRenderer(const CpuReferenceRenderer&) = delete;
  CpuReferenceRenderer& operator=(const CpuReferenceRenderer&) = delete;

  // Builds the light map from the present GL lights when the reference shades with it.
  InitOutcome init() override;
  void render(int polygon_mode) override;
  void dump() override {}

  // Below this sine of the angle between foot_du and foot_dv, or between the two tangents,
  // a vertex's normal is rounding noise: renderers that round differently (fused
  // multiply-adds, another order of the sums) draw it differently, all correctly.
  static constexpr float kIllConditionedSine = 1e-3f;

  // Positions and normals (3 floats each, interleaved) of every fine vertex as the
  // reference evaluates them now, and one flag per vertex: 1 where its normal is rounding
  // noise (see kIllConditionedSine).
  void evaluate(std::vector<float>* out, std::vector<uint8_t>* ill_conditioned) const;

  // Draws the triangles with an ill-conditioned corner, as evaluated by the last render,
  // in white, unlit and untextured, where their depth equals the depth buffer's; the
  // caller clears the colour first. Returns how many such triangles there are.
  size_t render_ill_conditioned();

 private:
  const TwoScaleMesh* mesh_;
  ValidationReference reference_;
  LightMap light_map_;
  std::vector<float> vertices_;
  std::vector<uint8_t> ill_conditioned_;
};
