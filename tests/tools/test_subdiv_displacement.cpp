// Displacement onto a dense mesh: a cube cage displaced onto a finely tessellated sphere.

#include <gtest/gtest.h>

#include <cmath>

#include "model/fine_vertex_evaluation.h"
#include "model/two_scale_mesh.h"
#include "tests/tools/subdiv_fixtures.h"

namespace {

float norm(const Vec3f& v) { return std::sqrt(dot(v, v)); }

TEST(SubdivDisplacement, FineVerticesLandOnTheDenseSurfaceWithItsNormals) {
  SubdivScratch dir("displacement");
  const std::string cage = dir.write("cube.obj", kCubeObj);
  // The cube's limit surface lies between radius 0.8395 (face centres) and 0.8660 (corners),
  // so this sphere is reached by outward rays in some places and inward ones in others.
  constexpr double kRadius = 0.85;
  constexpr int kRings = 96;
  const std::string dense = dir.write("sphere.obj", sphere_obj(kRadius, kRings, 2 * kRings));
  const std::string out = dir.file("ball.tsm");
  const ProcessResult run = run_make_model({"subdiv", cage, out, "--displace-from", dense});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("98 of 98 rays hit"), std::string::npos) << run.out;

  TwoScaleMesh mesh;
  ASSERT_TRUE(mesh.load(out.c_str()));
  // A chord of the tessellation sags at most r (1 - cos(pi / rings)) below the sphere.
  const double sag = kRadius * (1.0 - std::cos(std::numbers::pi / kRings));
  int inward = 0, outward = 0;
  for (uint32_t j = 0; j < mesh.fine_vertex_count(); ++j) {
    const FineScaleVertex& v = mesh.fine_vertices[j];
    const EvaluatedVertex e = evaluate_fine_vertex(mesh, v);
    EXPECT_NEAR(norm(e.position), kRadius, sag + 1e-5) << "vertex " << j;
    // The shading normal is the sphere's (interpolated from its points): radial, outward.
    const float cosine = dot(e.normal, e.position) / (norm(e.normal) * norm(e.position));
    EXPECT_GT(cosine, 0.9995f) << "vertex " << j;
    (v.displacement < 0 ? inward : outward) += 1;
  }
  EXPECT_GT(inward, 0);
  EXPECT_GT(outward, 0);
}

// Rays that meet the hole of a sphere take their neighbours' displacement, so those fine
// vertices still end near the sphere (the patch over the hole, 0.11 across its rim, sits
// up to 0.015 below it), not back on the cage's limit surface (0.84 from the centre there,
// 0.04 off).
TEST(SubdivDisplacement, VerticesOverAHoleTakeTheirNeighboursDisplacement) {
  SubdivScratch dir("displacement_hole");
  const std::string cage = dir.write("cube.obj", kCubeObj);
  constexpr double kRadius = 0.8;
  const std::string dense =
      dir.write("open.obj", sphere_obj(kRadius, 96, 192, /*hole_above=*/0.99 * kRadius));
  const std::string out = dir.file("open.tsm");
  const ProcessResult run =
      run_make_model({"subdiv", cage, out, "--levels", "4", "--displace-from", dense});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find(" 0 left at 0"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(" 0 filled from neighbours"), std::string::npos) << run.out;

  TwoScaleMesh mesh;
  ASSERT_TRUE(mesh.load(out.c_str()));
  for (uint32_t j = 0; j < mesh.fine_vertex_count(); ++j) {
    const EvaluatedVertex e = evaluate_fine_vertex(mesh, mesh.fine_vertices[j]);
    EXPECT_NEAR(norm(e.position), kRadius, 0.02) << "vertex " << j;
  }
}

// A hollow ball: the outer wall faces out, the inner one (nearer to some foot points) faces
// the centre. Rays skip the surfaces they see from behind, so every vertex lands on the
// outer wall.
TEST(SubdivDisplacement, SurfacesSeenFromBehindAreSkipped) {
  SubdivScratch dir("displacement_shell");
  const std::string cage = dir.write("cube.obj", kCubeObj);
  constexpr double kOuter = 0.85, kInner = 0.83;  // the limit surface: 0.8395 to 0.8660
  constexpr int kRings = 96;
  const std::string dense =
      dir.write("shell.obj", sphere_obj(kOuter, kRings, 2 * kRings) +
                                 sphere_obj(kInner, kRings, 2 * kRings, 1e300, /*inward=*/true,
                                            sphere_points(kRings, 2 * kRings)));
  const std::string out = dir.file("shell.tsm");
  const ProcessResult run = run_make_model({"subdiv", cage, out, "--displace-from", dense});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  TwoScaleMesh mesh;
  ASSERT_TRUE(mesh.load(out.c_str()));
  const double sag = kOuter * (1.0 - std::cos(std::numbers::pi / kRings));
  for (uint32_t j = 0; j < mesh.fine_vertex_count(); ++j) {
    const EvaluatedVertex e = evaluate_fine_vertex(mesh, mesh.fine_vertices[j]);
    EXPECT_NEAR(norm(e.position), kOuter, sag + 1e-5) << "vertex " << j;
  }
}

}  // namespace
