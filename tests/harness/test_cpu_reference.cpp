// The CPU references of validation: what each evaluates, and which vertices it marks as
// having a normal that is rounding noise. No GL is involved in evaluation.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "harness/cpu_reference_renderer.h"
#include "model/two_scale_mesh.h"

namespace {

// Control vertices at (0,0,0), (1,0,0), (0,1,0), (1,1e-4,0); each fine vertex's foot
// point is control vertex 0 and its frame (du, dv) is picked by the weights.
TwoScaleMesh mesh_of(const std::vector<std::pair<int, int>>& frames, float displacement,
                     std::array<float, 3> tangent_u) {
  TwoScaleMesh mesh;
  mesh.control_vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1e-4f, 0}};
  mesh.modified.assign(4, false);
  for (auto [du, dv] : frames) {
    FineScaleVertex v;
    v.displacement = displacement;
    v.tangent_u = tangent_u;
    v.tangent_v = {0, 0, 1};
    v.coefficients = {{0, 1, 0, 0}, {du, 0, 1, 0}, {dv, 0, 0, 1}};
    mesh.fine_vertices.push_back(v);
  }
  return mesh;
}

TEST(CpuReference, MarksVerticesWhoseNormalIsRoundingNoise) {
  struct Case {
    const char* what;
    int du, dv;
    std::array<float, 3> tangent_u;
    uint8_t ill;
  };
  const Case cases[] = {
      {"a square frame", 1, 2, {0, 1, 0}, 0},
      {"du and dv at an angle of 1e-4", 1, 3, {0, 1, 0}, 1},
      {"du and dv equal", 1, 1, {0, 1, 0}, 1},
      {"tangents folded onto each other", 1, 2, {0, 0, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoScaleMesh mesh = mesh_of({{c.du, c.dv}}, 0.5f, c.tangent_u);
    CpuReferenceRenderer full(&mesh, ValidationReference{});
    std::vector<float> vertices;
    std::vector<uint8_t> ill;
    full.evaluate(&vertices, &ill);
    ASSERT_EQ(ill.size(), 1u);
    EXPECT_EQ(ill[0], c.ill);
  }
}

TEST(CpuReference, TheFootSurfaceIgnoresDisplacementAndTangents) {
  TwoScaleMesh mesh = mesh_of({{1, 2}}, 0.5f, {0, 1, 0});
  ValidationReference foot;
  foot.surface = ValidationReference::Surface::kFootSurface;
  std::vector<float> full_v, foot_v;
  std::vector<uint8_t> ill;
  CpuReferenceRenderer(&mesh, ValidationReference{}).evaluate(&full_v, &ill);
  CpuReferenceRenderer(&mesh, foot).evaluate(&foot_v, &ill);
  // Frame (1,0,0) x (0,1,0): normal +z; the full rule displaces by 0.5 along it.
  EXPECT_EQ(std::vector<float>(full_v.begin(), full_v.begin() + 3),
            (std::vector<float>{0, 0, 0.5f}));
  EXPECT_EQ(std::vector<float>(foot_v.begin(), foot_v.begin() + 3), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(std::vector<float>(foot_v.begin() + 3, foot_v.end()), (std::vector<float>{0, 0, 1}));
}

// The position the halves reference gives one fine vertex with these coefficients, over
// control vertex 0 at (1, 0, 0), animated, and 1 and 2 at (0, 1, 0) and (0, 0, 1), not.
std::array<float, 3> half_weight_position(const std::vector<CVCoefficient>& coefficients) {
  TwoScaleMesh mesh;
  mesh.control_vertices = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  mesh.modified = {true, false, false};
  FineScaleVertex v;
  v.tangent_u = {0, 1, 0};
  v.tangent_v = {0, 0, 1};
  v.coefficients = coefficients;
  mesh.fine_vertices = {v};
  ValidationReference halves;
  halves.half_animated_weights = true;
  std::vector<float> out;
  std::vector<uint8_t> ill;
  CpuReferenceRenderer(&mesh, halves).evaluate(&out, &ill);
  return {out[0], out[1], out[2]};
}

TEST(CpuReference, HalfWeightsRoundOnlyTheAnimatedControlVertices) {
  // 0.1 is no half: its nearest half is 0.0999755859375.
  EXPECT_EQ(half_weight_position({{0, 0.1f, 1, 0}, {1, 0.1f, 0, 1}, {2, 0.1f, 0, 0}}),
            (std::array<float, 3>{0.0999755859375f, 0.1f, 0.1f}));
}

// A control vertex named twice in one fine vertex (a closed grid narrower than the basis:
// 3 control vertices around, 4 in a cubic's reach) has one weight triple in the renderer's
// record, the sum rounded to a half once; rounding each weight first gives another position.
TEST(CpuReference, HalfWeightsOfAControlVertexNamedTwiceAreSummedThenRounded) {
  // As halves: 1 + 2^-12 rounds to 1 and 0.5 + 3 * 2^-13 to 0.5 + 2^-11, so rounded one by
  // one they give 1.5 + 2^-11; their sum 1.5 + 5 * 2^-13 rounds to 1.5 + 2^-10.
  EXPECT_EQ(
      half_weight_position(
          {{0, 1.0f + 0x1p-12f, 0, 0}, {1, 0, 1, 0}, {0, 0.5f + 0x3p-13f, 0, 0}, {2, 0, 0, 1}}),
      (std::array<float, 3>{1.5f + 0x1p-10f, 0, 0}));
}

}  // namespace
