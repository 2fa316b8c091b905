/*
 * Checks, on numbers small enough to work by hand, how a fine vertex is evaluated in two steps.
 * Weighted sums of control vertices give a foot frame of pt, du and dv; the vertex is then
 * displaced from pt along the frame's unit normal n, and its normal is the cross product of two
 * tangents expanded on n, du and dv. The overload taking the mesh runs both steps, while the one
 * taking a frame isolates the second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/fine_vertex_evaluation.h"
#include "tests/model/model_fixtures.h"

namespace {

bool finite(const Vec3f& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The squares overflow a float for lengths beyond about 1.8e19, so this is applied to positions of
// length near 1, not to the extreme frames.
float length(const Vec3f& v) { return std::sqrt(dot(v, v)); }

TEST(FineVertexEvaluation, WorkedExampleGivesItsThreePositionsAndNormal) {
  const TwoScaleMesh mesh = worked_example_mesh();
  const Vec3f expected[3] = {{0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}};
  for (int k = 0; k < 3; ++k) {
    const FineScaleVertex& v = mesh.fine_vertices[k];
    const FootFrame f = compute_foot_frame(v, mesh.control_vertices.data(), 3);
    EXPECT_EQ(f.pt, mesh.control_vertices[k]);
    EXPECT_EQ(f.du, (Vec3f{1, 0, 0}));
    EXPECT_EQ(f.dv, (Vec3f{0, 1, 0}));
    const EvaluatedVertex e = evaluate_fine_vertex(mesh, v);
    EXPECT_EQ(e.position, expected[k]) << "vertex " << k;
    EXPECT_EQ(e.normal, (Vec3f{0, 0, 1})) << "vertex " << k;
  }
}

TEST(FineVertexEvaluation, TangentsAreExpandedOnNormalAndFrameDirections) {
  // du = (2, 0, 0), dv = (0, 3, 0): n = (0, 0, 1); T = 0.5 n + du = (2, 0, 0.5),
  // U = -1 n + dv = (0, 3, -1); T x U = (0 * -1 - 0.5 * 3, 0.5 * 0 - 2 * -1, 2 * 3 - 0).
  const EvaluatedVertex e =
      evaluate_fine_vertex(2.0f, {0.5f, 1, 0}, {-1, 0, 1}, {1, 1, 1}, {2, 0, 0}, {0, 3, 0});
  // The displacement of 2 runs along the unit normal. The raw cross product of du and dv is (0, 0,
  // 6), which would put z at 13 instead of 3.
  EXPECT_EQ(e.position, (Vec3f{1, 1, 3}));
  EXPECT_EQ(e.normal, (Vec3f{-1.5f, 2, 6}));
}

TEST(FineVertexEvaluation, NormalIsNotNormalised) {
  const EvaluatedVertex e = evaluate_fine_vertex(0, {0, 2, 0}, {0, 0, 3}, {}, {1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(e.normal, (Vec3f{0, 0, 6}));
}

// Frames whose squared cross length leaves the normal float range are still unit frames.
TEST(FineVertexEvaluation, TinyAndHugeFramesKeepAUnitNormal) {
  struct Case {
    const char* name;
    float scale;
  };
  // With scale s the cross product is (0, 0, s * s): 1e20 gives 1e40, beyond the float range, and
  // 1e-20 gives 1e-40, whose square is zero. The direction is still z.
  const Case cases[] = {{"subnormal squared length", 1e-12f},
                        {"squared length underflows to zero", 1e-20f},
                        {"cross product overflows", 1e20f},
                        {"near the float limit", 1e38f}};
  for (const Case& c : cases) {
    const Vec3f du{c.scale, 0, 0}, dv{c.scale, c.scale, 0};
    // With the foot at the origin and a displacement of 1, the position is n itself. The zero
    // second tangent makes the normal zero, unless an infinity or NaN gets in.
    const EvaluatedVertex e = evaluate_fine_vertex(1.0f, {1, 0, 0}, {0, 0, 0}, {}, du, dv);
    EXPECT_TRUE(finite(e.position)) << c.name;
    EXPECT_NEAR(e.position.z, 1.0f, 1e-6f) << c.name;
    EXPECT_NEAR(length(e.position), 1.0f, 1e-6f) << c.name;
    EXPECT_TRUE(finite(e.normal)) << c.name;
  }
}

// No unit normal: the fallback n = 0 keeps the vertex on its foot point, finite.
TEST(FineVertexEvaluation, FrameWithoutNormalFallsBackToTheFootPoint) {
  struct Case {
    const char* name;
    Vec3f du, dv;
  };
  // The cross product is exactly zero in these cases, so dividing by its length would give NaN.
  const Case cases[] = {{"both zero", {0, 0, 0}, {0, 0, 0}},
                        {"du zero", {0, 0, 0}, {0, 1, 0}},
                        {"parallel", {1, 2, 3}, {2, 4, 6}},
                        {"opposite", {0, 0, 1}, {0, 0, -4}},
                        {"smallest subnormals, parallel", {1e-45f, 0, 0}, {1e-45f, 0, 0}}};
  const Vec3f foot{0.25f, -3, 7};
  for (const Case& c : cases) {
    const EvaluatedVertex e = evaluate_fine_vertex(0.75f, {5, 1, 0}, {-2, 0, 1}, foot, c.du, c.dv);
    EXPECT_EQ(e.position, foot) << c.name;
    EXPECT_TRUE(finite(e.normal)) << c.name;
    // Without n the tangents are du and dv alone.
    EXPECT_EQ(e.normal, cross(c.du, c.dv)) << c.name;
  }
}

TEST(FineVertexEvaluation, VertexWithoutCoefficientsIsFiniteAtTheOrigin) {
  TwoScaleMesh mesh = worked_example_mesh();
  FineScaleVertex lonely;
  lonely.displacement = 0.5f;
  lonely.tangent_u = {1, 1, 0};
  lonely.tangent_v = {1, 0, 1};
  // Empty sums leave pt, du and dv at zero, so there is no normal for the displacement of 0.5 to
  // act along.
  const EvaluatedVertex e = evaluate_fine_vertex(mesh, lonely);
  EXPECT_EQ(e.position, (Vec3f{0, 0, 0}));
  EXPECT_EQ(e.normal, (Vec3f{0, 0, 0}));
}

TEST(FineVertexEvaluation, FootFrameSumsEveryCoefficientIncludingRepeats) {
  TwoScaleMesh mesh = worked_example_mesh();
  FineScaleVertex v;
  // Fields are the control vertex, then its weights for pt, du and dv. Vertex 1, at (1, 0, 0),
  // appears twice, so pt.x is 0.5 + 0.25 and du.x is 1 + 1.
  v.coefficients = {{1, 0.5f, 1, 0}, {1, 0.25f, 1, 2}, {2, 1, 0, 0.5f}};
  const FootFrame f = compute_foot_frame(v, mesh.control_vertices.data(), 3);
  EXPECT_EQ(f.pt, (Vec3f{0.75f, 1, 0}));
  EXPECT_EQ(f.du, (Vec3f{2, 0, 0}));
  EXPECT_EQ(f.dv, (Vec3f{2, 0.5f, 0}));
}

}  // namespace
