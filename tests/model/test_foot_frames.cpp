/*
 * The split of each fine vertex's foot frame is tested here: a static part summed over unmodified
 * control vertices, and weight triples kept for the modified ones. The modified flags have to be
 * set before precompute_foot_frames runs, since they decide where a coefficient goes. Adding the
 * triples times the current control vertices to the static part must give back the full frame,
 * also after those vertices have moved.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/fine_vertex_evaluation.h"
#include "tests/model/model_fixtures.h"
#include "tools/model_generator.h"

namespace {

struct Precomputed {
  std::vector<Vec3f> pt, du, dv;
  std::vector<std::vector<Vec3f>> cv_coeff;
  int result = -1;
};

// The outputs start at -9, so a static part that is added to without being cleared, or not written
// at all, shows up. A caller may hand in a used cv_coeff to test that leftovers from an earlier
// run are dropped.
Precomputed precompute(const TwoScaleMesh& mesh,
                       std::vector<std::vector<Vec3f>> cv_coeff_on_entry = {}) {
  Precomputed p;
  const size_t n = mesh.fine_vertices.size();
  p.pt.assign(n, Vec3f{-9, -9, -9});
  p.du.assign(n, Vec3f{-9, -9, -9});
  p.dv.assign(n, Vec3f{-9, -9, -9});
  p.cv_coeff = std::move(cv_coeff_on_entry);
  p.result = mesh.precompute_foot_frames(p.pt.data(), p.du.data(), p.dv.data(), p.cv_coeff);
  return p;
}

// The flags are sized from the current control vertices, so vertices have to be appended to the
// mesh before this call. Flags set earlier are cleared.
void set_modified(TwoScaleMesh& mesh, const std::vector<uint32_t>& cvs) {
  mesh.modified.assign(mesh.control_vertices.size(), false);
  for (uint32_t cv : cvs) mesh.modified[cv] = true;
}

// Each entry holds Nfsv triples exactly when its control vertex is modified, and no storage
// otherwise.
void expect_entry_shapes(const TwoScaleMesh& mesh, const Precomputed& p) {
  ASSERT_EQ(p.cv_coeff.size(), mesh.control_vertices.size());
  for (size_t i = 0; i < p.cv_coeff.size(); ++i) {
    if (mesh.modified[i]) {
      EXPECT_EQ(p.cv_coeff[i].size(), mesh.fine_vertices.size()) << "cv " << i;
    } else {
      EXPECT_TRUE(p.cv_coeff[i].empty()) << "cv " << i;
      // Emptying a vector with clear() would keep its capacity, so this requires the storage
      // itself to be released.
      EXPECT_EQ(p.cv_coeff[i].capacity(), 0u) << "cv " << i << " keeps its storage";
    }
  }
}

TEST(FootFrames, WithoutModifiedVerticesStaticPartsAreTheWholeFrames) {
  const TwoScaleMesh mesh =
      build_mesh(TorusModel({.cv_u = 5, .cv_v = 4, .fine_u = 9, .fine_v = 7}));
  // Stale entries on entry, more than there are control vertices.
  std::vector<std::vector<Vec3f>> junk(40, std::vector<Vec3f>(3, Vec3f{1, 2, 3}));
  // The 40 stale entries outnumber the 5 by 4 control grid, so the surplus has to go and the rest
  // has to be emptied.
  const Precomputed p = precompute(mesh, junk);
  EXPECT_EQ(p.result, 0);
  expect_entry_shapes(mesh, p);
  for (size_t j = 0; j < mesh.fine_vertices.size(); ++j) {
    const FootFrame f = compute_foot_frame(mesh.fine_vertices[j], mesh.control_vertices.data(),
                                           mesh.control_vertex_count());
    EXPECT_EQ(p.pt[j], f.pt) << j;
    EXPECT_EQ(p.du[j], f.du) << j;
    EXPECT_EQ(p.dv[j], f.dv) << j;
  }
}

TEST(FootFrames, WithEveryVertexModifiedStaticPartsAreZero) {
  TwoScaleMesh mesh = worked_example_mesh();
  set_modified(mesh, {0, 1, 2});
  const Precomputed p = precompute(mesh);
  EXPECT_EQ(p.result, 3);
  expect_entry_shapes(mesh, p);
  for (size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(p.pt[j], Vec3f{});
    EXPECT_EQ(p.du[j], Vec3f{});
    EXPECT_EQ(p.dv[j], Vec3f{});
    for (const CVCoefficient& c : mesh.fine_vertices[j].coefficients) {
      // The triples equal the coefficients directly because a fine vertex of this mesh names each
      // control vertex once; repeats would have to be summed.
      EXPECT_EQ(p.cv_coeff[c.cv][j], (Vec3f{c.w_pt, c.w_du, c.w_dv}));
    }
  }
}

TEST(FootFrames, WorkedCaseWithControlVertexOneModified) {
  TwoScaleMesh mesh = worked_example_mesh();
  set_modified(mesh, {1});
  const Precomputed p = precompute(mesh);
  EXPECT_EQ(p.result, 1);
  expect_entry_shapes(mesh, p);
  // Fine vertex 0 has weights (1, -1, -1) on control vertex 0 at the origin and (0, 0, 1) on
  // control vertex 2 at (0, 1, 0). Without control vertex 1 that leaves pt and du zero and dv (0,
  // 1, 0).
  EXPECT_EQ(p.pt[0], (Vec3f{0, 0, 0}));
  EXPECT_EQ(p.du[0], (Vec3f{0, 0, 0}));
  EXPECT_EQ(p.dv[0], (Vec3f{0, 1, 0}));
  EXPECT_EQ(p.cv_coeff[1][0], (Vec3f{0, 1, 0}));
  EXPECT_EQ(p.cv_coeff[1][1], (Vec3f{1, 1, 0}));
  const Vec3f cv1 = mesh.control_vertices[1];
  EXPECT_EQ(p.pt[0] + p.cv_coeff[1][0].x * cv1, (Vec3f{0, 0, 0}));
  EXPECT_EQ(p.du[0] + p.cv_coeff[1][0].y * cv1, (Vec3f{1, 0, 0}));
  EXPECT_EQ(p.dv[0] + p.cv_coeff[1][0].z * cv1, (Vec3f{0, 1, 0}));
}

TEST(FootFrames, VertexNotReferringToAModifiedVertexHasZeroTriples) {
  TwoScaleMesh mesh = worked_example_mesh();
  mesh.control_vertices.push_back({5, 5, 5});
  mesh.fine_vertices[2].coefficients.push_back({3, 2, 0, 0});
  set_modified(mesh, {3});
  const Precomputed p = precompute(mesh);
  EXPECT_EQ(p.cv_coeff[3][0], Vec3f{});
  EXPECT_EQ(p.cv_coeff[3][1], Vec3f{});
  EXPECT_EQ(p.cv_coeff[3][2], (Vec3f{2, 0, 0}));
}

TEST(FootFrames, RepeatedControlVertexContributesBothWeights) {
  for (bool modified : {false, true}) {
    TwoScaleMesh mesh = worked_example_mesh();
    // The two entries add up to 0.5 + 0.25 = 0.75, 1 + 2 = 3 and 0 + 4 = 4. Code that overwrote a
    // triple would give (0.25, 2, 4). Control vertex 1 is (1, 0, 0), so the static sums show the
    // same numbers in x.
    mesh.fine_vertices[0].coefficients = {{1, 0.5f, 1, 0}, {1, 0.25f, 2, 4}};
    set_modified(mesh, modified ? std::vector<uint32_t>{1} : std::vector<uint32_t>{});
    const Precomputed p = precompute(mesh);
    if (modified) {
      EXPECT_EQ(p.cv_coeff[1][0], (Vec3f{0.75f, 3, 4}));
      EXPECT_EQ(p.pt[0], Vec3f{});
    } else {
      EXPECT_EQ(p.pt[0], (Vec3f{0.75f, 0, 0}));
      EXPECT_EQ(p.du[0], (Vec3f{3, 0, 0}));
      EXPECT_EQ(p.dv[0], (Vec3f{4, 0, 0}));
    }
  }
}

TEST(FootFrames, SecondRunWithAnotherSetLeavesNoStaleTriples) {
  TwoScaleMesh mesh = worked_example_mesh();
  set_modified(mesh, {0, 2});
  Precomputed first = precompute(mesh);
  ASSERT_EQ(first.result, 2);
  first.cv_coeff[2][1] = Vec3f{7, 7, 7};  // would show if the entry were kept
  set_modified(mesh, {1, 2});
  // The entries of the first run go in again: 0 has to be released, 1 filled for the first time
  // and 2 reset. Adding to the kept triple of 7s would give (7, 7, 8).
  const Precomputed second = precompute(mesh, std::move(first.cv_coeff));
  EXPECT_EQ(second.result, 2);
  expect_entry_shapes(mesh, second);
  EXPECT_EQ(second.cv_coeff[2][1], (Vec3f{0, 0, 1}));
}

// The split sum plus the moved control vertices gives the direct evaluation, for modified
// sets of every size, after the modified vertices have moved.
TEST(FootFrames, SplitEvaluationAgreesWithDirectEvaluation) {
  const SurfaceOptions options{.cv_u = 6, .cv_v = 5, .fine_u = 24, .fine_v = 20, .amplitude = 0.05};
  const TwoScaleMesh original = build_mesh(TorusModel(options));
  const std::vector<std::vector<uint32_t>> sets = {{}, {0}, {7, 3}, {0, 1, 2, 3, 4, 5, 6, 29}};
  for (const auto& set : sets) {
    TwoScaleMesh mesh = original;
    set_modified(mesh, set);
    const Precomputed p = precompute(mesh);
    EXPECT_EQ(p.result, static_cast<int>(set.size()));
    for (uint32_t m : set) mesh.control_vertices[m] += Vec3f{0.1f, -0.2f, 0.3f};
    double worst = 0;
    for (size_t j = 0; j < mesh.fine_vertices.size(); ++j) {
      Vec3f pt = p.pt[j], du = p.du[j], dv = p.dv[j];
      for (uint32_t m = 0; m < mesh.control_vertex_count(); ++m) {
        if (!mesh.modified[m]) continue;
        const Vec3f w = p.cv_coeff[m][j], cv = mesh.control_vertices[m];
        pt += w.x * cv;
        du += w.y * cv;
        dv += w.z * cv;
      }
      const EvaluatedVertex split = evaluate_fine_vertex(mesh.fine_vertices[j], pt, du, dv);
      const EvaluatedVertex direct = evaluate_fine_vertex(mesh, mesh.fine_vertices[j]);
      const Vec3f dp = split.position - direct.position, dn = split.normal - direct.normal;
      // Position and normal errors are added into one figure per vertex. The split adds its terms
      // in another order than the direct sum, so a small bound is used instead of equality.
      worst = std::max<double>(worst, std::sqrt(dot(dp, dp)) + std::sqrt(dot(dn, dn)));
    }
    EXPECT_LT(worst, 1e-5) << "modified set of " << set.size();
  }
}

}  // namespace
