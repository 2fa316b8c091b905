/*
 * Swings control vertices back and forth along one axis per animator and checks the positions,
 * offsets and flags left behind. A CVModifier test usually builds a mesh, passes its address to
 * the modifier and then adds, steps, removes or redraws animators. The modifier writes moved
 * points straight into mesh.control_vertices and keeps mesh.modified in step, so tests copy the
 * original points first. The bounding box has to be computed before animators are added, because
 * speed and limit come from its extents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "model/cv_modifier.h"
#include "model/lcg_random.h"
#include "model/two_scale_mesh.h"

namespace {

// n control vertices spread over a box of extent (1, 2, 4).
TwoScaleMesh grid_mesh(uint32_t n) {
  TwoScaleMesh mesh;
  for (uint32_t i = 0; i < n; ++i) {
    // A single vertex would divide 0 by 0, so f stays 0. With n = 5, vertex 2 gets f = 0.5 and
    // lies at (0.5, 1, 2).
    const float f = n > 1 ? static_cast<float>(i) / (n - 1) : 0.0f;
    mesh.control_vertices.push_back({f, 2 * f, 4 * f});
  }
  mesh.modified.assign(n, false);
  mesh.bbox.compute(mesh.control_vertices.data(),
                    mesh.control_vertices.data() + mesh.control_vertices.size());
  return mesh;
}

// Keeps the order of the animators, which the randomize tests compare along with the numbers.
std::vector<uint32_t> animated(const CVModifier& m) {
  std::vector<uint32_t> cvs;
  for (const CVAnimator& a : m.animators()) cvs.push_back(a.cv());
  return cvs;
}

// Checks flags against animators in both directions: a flag left on after a removal fails just as
// one never set does.
void expect_bits_match_set(const TwoScaleMesh& mesh, const CVModifier& m) {
  const std::vector<uint32_t> cvs = animated(m);
  // The set drops duplicates, so it is smaller than the list when a vertex is animated twice.
  const std::set<uint32_t> in_set(cvs.begin(), cvs.end());
  EXPECT_EQ(in_set.size(), cvs.size()) << "a control vertex has two animators";
  ASSERT_EQ(mesh.modified.size(), mesh.control_vertices.size());
  for (uint32_t i = 0; i < mesh.modified.size(); ++i) {
    EXPECT_EQ(mesh.modified[i], in_set.count(i) == 1) << "cv " << i;
  }
}

TEST(LcgRandom, IsTheUnseededSequence) {
  LcgRandom r;
  // The first three values are the draws that the randomize tests below work through, so another
  // sequence would change the vertices expected there.
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int e : expected) EXPECT_EQ(r.next(), e);
}

TEST(CVModifier, FirstFourAddsAnimateVerticesZeroToThreeAlongXYZX) {
  TwoScaleMesh mesh = grid_mesh(10);
  CVModifier m(&mesh);
  for (int k = 0; k < 4; ++k) m.add_next();
  ASSERT_EQ(m.count(), 4);
  const Vec3f axes[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
  const float extents[4] = {1, 2, 4, 1};
  for (int k = 0; k < 4; ++k) {
    const CVAnimator& a = m.animators()[k];
    EXPECT_EQ(a.cv(), static_cast<uint32_t>(k));
    EXPECT_EQ(a.direction(), axes[k]);
    // The product is formed in double and rounded to float once; the exact comparison depends on
    // that. Along z, 4 * 0.01 gives a speed of 0.04 and a limit of 0.4, ten steps away.
    EXPECT_EQ(a.speed(), static_cast<float>(extents[k] * 0.01));
    EXPECT_EQ(a.limit(), static_cast<float>(10 * (extents[k] * 0.01)));
    EXPECT_EQ(a.offset(), 0.0f);
    EXPECT_EQ(a.origin(), mesh.control_vertices[k]);
  }
  expect_bits_match_set(mesh, m);
}

TEST(CVModifier, SwingsToTheLimitWaitsAndSwingsBack) {
  TwoScaleMesh mesh = grid_mesh(2);
  CVModifier m(&mesh);
  m.add_next();
  // Vertex 0 starts at (0, 0, 0), so subtracting the origin adds no rounding and the result can
  // equal the offset exactly.
  const Vec3f origin = mesh.control_vertices[0];
  const float speed = m.animators()[0].speed(), limit = m.animators()[0].limit();
  ASSERT_EQ(speed, 0.01f);
  std::vector<int> stands;  // frames in which the vertex turned without moving
  std::vector<float> excursions;
  for (int frame = 0; frame < 90; ++frame) {
    const float before = mesh.control_vertices[0].x;
    m.step();
    const Vec3f p = mesh.control_vertices[0];
    EXPECT_EQ(p.y, origin.y);
    EXPECT_EQ(p.z, origin.z);
    // One step of slack: ten rounded steps of 0.01 may end just short of 0.1, and an eleventh then
    // overshoots.
    EXPECT_LE(std::fabs(p.x - origin.x), limit + speed);
    EXPECT_EQ(p.x - origin.x, m.animators()[0].offset());
    if (p.x == before) {
      stands.push_back(frame);
      excursions.push_back(p.x - origin.x);
    }
  }
  // Out to about +limit in about ten steps, a standing step, about twenty steps to about
  // -limit, a standing step, and so on: about 42 frames per full swing.
  ASSERT_EQ(stands.size(), 4u);
  // Frames 0 to 9 take ten steps, so the turn falls in frame 10, or in 11 if rounding calls for
  // one more step.
  EXPECT_GE(stands[0], 10);
  EXPECT_LE(stands[0], 11);
  for (size_t k = 0; k < stands.size(); ++k) {
    if (k > 0) {
      // Twenty to twenty-two steps across, plus the standing frame. The earliest turns are 10, 31,
      // 52 and 73, the latest 11, 34, 57 and 80; a fifth would come at 94 or later, past the 90
      // frames.
      EXPECT_GE(stands[k] - stands[k - 1], 21) << k;
      EXPECT_LE(stands[k] - stands[k - 1], 23) << k;
    }
    EXPECT_GE(std::fabs(excursions[k]), limit - 1e-6f) << k;
    EXPECT_EQ(excursions[k] > 0, k % 2 == 0) << k;
  }
}

TEST(CVModifier, RemovingInMidSwingRestoresTheOriginExactly) {
  TwoScaleMesh mesh = grid_mesh(5);
  const std::vector<Vec3f> original = mesh.control_vertices;
  CVModifier m(&mesh);
  for (int k = 0; k < 3; ++k) m.add_next();
  // About ten steps out, one stand and some six steps back, which leaves the vertices clearly off
  // their origins.
  for (int frame = 0; frame < 17; ++frame) m.step();
  EXPECT_NE(mesh.control_vertices[2], original[2]);
  m.remove_last();
  EXPECT_EQ(m.count(), 2);
  // Vertex 2 starts at (0.5, 1, 2), where taking the offset off again could leave a rounding
  // error, so exact equality needs the origin itself put back.
  EXPECT_EQ(mesh.control_vertices[2], original[2]);
  EXPECT_NE(mesh.control_vertices[1], original[1]) << "the others keep moving";
  expect_bits_match_set(mesh, m);
  m.remove_last();
  m.remove_last();
  EXPECT_EQ(mesh.control_vertices, original);
  m.remove_last();  // empty: nothing happens
  EXPECT_EQ(m.count(), 0);
  expect_bits_match_set(mesh, m);
}

TEST(CVModifier, AddingNeverMovesAnimatedVerticesAndIgnoresRepeats) {
  TwoScaleMesh mesh = grid_mesh(4);
  CVModifier m(&mesh);
  m.add_next();
  for (int frame = 0; frame < 5; ++frame) m.step();
  // Taken five steps into the swing, so that a repeated add which restarted the animator would
  // show.
  const Vec3f moved = mesh.control_vertices[0];
  const float offset = m.animators()[0].offset();
  m.add_next();
  m.add(0);
  m.add(99);  // no such control vertex
  EXPECT_EQ(m.count(), 2);
  EXPECT_EQ(mesh.control_vertices[0], moved);
  EXPECT_EQ(m.animators()[0].offset(), offset);
  m.add_next();
  m.add_next();
  m.add_next();  // every control vertex animated: nothing happens
  EXPECT_EQ(m.count(), 4);
  expect_bits_match_set(mesh, m);
}

TEST(CVModifier, FlatOrUncomputedBoxGivesAnimatorsThatNeverMove) {
  struct Case {
    const char* name;
    bool compute_box;
  };
  for (const Case c : {Case{"flat along y and z", true}, Case{"box never computed", false}}) {
    TwoScaleMesh mesh;
    // The points differ only in x, so the computed box has extents (2, 0, 0), and the second and
    // third animators, along y and z, get no speed.
    mesh.control_vertices = {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}};
    mesh.modified.assign(3, false);
    if (c.compute_box) mesh.bbox.compute(&mesh.control_vertices[0], &mesh.control_vertices[0] + 3);
    CVModifier m(&mesh);
    for (int k = 0; k < 3; ++k) m.add_next();
    const std::vector<Vec3f> before = mesh.control_vertices;
    for (int frame = 0; frame < 50; ++frame) m.step();
    for (int k = 1; k < 3; ++k) {
      EXPECT_EQ(m.animators()[k].speed(), 0.0f) << c.name;
      EXPECT_EQ(mesh.control_vertices[k], before[k]) << c.name;
    }
    // Vertex 0 runs along x, the one axis with an extent, so it must have moved when the box was
    // computed and stayed put otherwise.
    EXPECT_EQ(mesh.control_vertices[0] == before[0], !c.compute_box) << c.name;
  }
}

TEST(CVModifier, RandomizeDrawsTheSameVerticesInEveryRun) {
  // Draws 41, 18467, 6334 among 10 control vertices: floor(r 10 / 32767) = 0, 5, 1.
  TwoScaleMesh mesh = grid_mesh(10);
  const std::vector<Vec3f> original = mesh.control_vertices;
  CVModifier m(&mesh);
  for (int k = 0; k < 3; ++k) m.add_next();
  for (int frame = 0; frame < 7; ++frame) m.step();
  m.randomize();
  EXPECT_EQ(animated(m), (std::vector<uint32_t>{0, 5, 1}));
  EXPECT_EQ(mesh.control_vertices, original) << "removed animators restore their vertices";
  // Vertices 0 and 1 were displaced and are drawn again. Their origins come out right only if the
  // old animators are removed before the new ones read the positions.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(m.animators()[k].origin(), original[animated(m)[k]]);
  // The axis follows the place in the list, not the vertex number: animator 1 runs along y
  // although it holds vertex 5.
  EXPECT_EQ(m.animators()[1].direction(), (Vec3f{0, 1, 0}));
  expect_bits_match_set(mesh, m);
  m.add_next();  // control vertex 3 is free
  EXPECT_EQ(animated(m), (std::vector<uint32_t>{0, 5, 1, 3}));
}

TEST(CVModifier, AddAfterRandomizeSkipsAnAnimatedVertex) {
  // Among 2000: floor(41 2000 / 32767) = 2, floor(18467 2000 / 32767) = 1127.
  TwoScaleMesh mesh = grid_mesh(2000);
  CVModifier m(&mesh);
  m.add_next();
  m.add_next();
  m.randomize();
  ASSERT_EQ(animated(m), (std::vector<uint32_t>{2, 1127}));
  m.add_next();  // would be control vertex 2, already animated
  EXPECT_EQ(animated(m), (std::vector<uint32_t>{2, 1127}));
}

TEST(CVModifier, RandomizeOfAnEmptySetStaysEmpty) {
  TwoScaleMesh mesh = grid_mesh(10);
  CVModifier m(&mesh);
  m.randomize();
  EXPECT_EQ(m.count(), 0);
  expect_bits_match_set(mesh, m);
}

TEST(CVModifier, RandomDrawReachesAtMost32767Vertices) {
  struct Case {
    uint32_t n_cv, reachable;
  };
  // In floor(r n / 32767), r from 0 to 32766 gives at most 32767 different vertices; r = 32767
  // would give n, one past the last.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{7, 7}, Case{32767, 32767}, Case{32768, 32767},
                       Case{1000000, 32767}}) {
    EXPECT_EQ(CVModifier::max_random_count(c.n_cv), c.reachable) << c.n_cv;
  }
}

// More animated vertices than the draw can reach: randomize ends, with the reachable number.
TEST(CVModifier, RandomizeWithMoreVerticesThanTheDrawReachesEnds) {
  struct Case {
    uint32_t n_cv, animated, expected;
  };
  // The first case needs all reachable vertices drawn, the second asks for 233 more than can be
  // reached, and the third stays well below the bound and must keep its count.
  for (const Case c :
       {Case{32767, 32767, 32767}, Case{40000, 33000, 32767}, Case{40000, 100, 100}}) {
    TwoScaleMesh mesh = grid_mesh(c.n_cv);
    CVModifier m(&mesh);
    for (uint32_t k = 0; k < c.animated; ++k) m.add_next();
    m.randomize();
    EXPECT_EQ(m.count(), static_cast<int>(c.expected)) << c.n_cv;
    expect_bits_match_set(mesh, m);
  }
}

}  // namespace
