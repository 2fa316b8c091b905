#include <gtest/gtest.h>

#include <cmath>

#include "app/trackball.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

Matrix4d identity() { return translation_matrix(0, 0, 0); }

// Applies m to the point p (w = 1).
std::array<double, 3> apply(const Matrix4d& m, double x, double y, double z) {
  return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
          m[2] * x + m[6] * y + m[10] * z + m[14]};
}

void expect_matrix_near(const Matrix4d& a, const Matrix4d& b, double tolerance) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

TEST(TrackballProject, LiftsWindowPositionsOntoTheHemisphere) {
  const double s45 = std::sqrt(0.5);
  struct Case {
    int x, y;
    bool inside;
    double px, py, pz;
  };
  const Case cases[] = {
      {400, 300, true, 0, 0, 1},       // centre: the pole
      {800, 300, true, s45, 0, s45},   // right edge counts as inside
      {0, 300, true, -s45, 0, s45},    // left edge
      {400, 0, true, 0, s45, s45},     // top edge: y grows downwards
      {400, 600, true, 0, -s45, s45},  // bottom edge
      {800, 0, true, s45, s45, 0},     // corner: s = 1 gives pz = 0
      {801, 300, false, 0, 0, 0},      // outside on every side
      {-1, 300, false, 0, 0, 0},      {400, -1, false, 0, 0, 0}, {400, 601, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
    Vec3f p{7, 7, 7};
    EXPECT_EQ(Trackball::project(c.x, c.y, kWidth, kHeight, p), c.inside);
    if (c.inside) {
      EXPECT_NEAR(p.x, c.px, 1e-6);
      EXPECT_NEAR(p.y, c.py, 1e-6);
      EXPECT_NEAR(p.z, c.pz, 1e-6);
    } else {
      EXPECT_EQ(p, (Vec3f{7, 7, 7}));  // not changed
    }
  }
}

TEST(TrackballProject, ZeroSizedWindowLiftsNothing) {
  Vec3f p{7, 7, 7};
  EXPECT_FALSE(Trackball::project(0, 0, 0, 0, p));
  EXPECT_EQ(p, (Vec3f{7, 7, 7}));
}

TEST(TrackballDrag, CentreToRightEdgeTurnsNinetyDegreesAboutTheVerticalAxis) {
  Trackball ball({0, 0, 0});
  ball.press(400, 300, kWidth, kHeight);
  Matrix4d m = identity();
  ASSERT_TRUE(ball.drag(800, 300, kWidth, kHeight, m));
  // A quarter turn about +y: x goes to -z, z goes to +x, y stays.
  expect_matrix_near(m, rotation_matrix(90.0, 0, 1, 0), 1e-6);
  const auto x = apply(m, 1, 0, 0);
  EXPECT_NEAR(x[0], 0.0, 1e-6);
  EXPECT_NEAR(x[1], 0.0, 1e-6);
  EXPECT_NEAR(x[2], -1.0, 1e-6);
}

// The rotation happens in eye space about the box centre as the current view shows it:
// the centre stays where it was on screen, and the view's own translation is kept.
TEST(TrackballDrag, RotatesAboutTheCentreSeenThroughTheView) {
  const Vec3f centre{2, 3, 4};
  Trackball ball(centre);
  const Matrix4d view = translation_matrix(-2, -3, -20);  // centre lands at (0, 0, -16)
  Matrix4d m = view;
  ball.press(400, 300, kWidth, kHeight);
  ASSERT_TRUE(ball.drag(800, 300, kWidth, kHeight, m));
  const auto c = apply(m, centre.x, centre.y, centre.z);
  EXPECT_NEAR(c[0], 0.0, 1e-5);
  EXPECT_NEAR(c[1], 0.0, 1e-5);
  EXPECT_NEAR(c[2], -16.0, 1e-5);
  // A point one unit right of the centre ends one unit behind it (towards -z).
  const auto p = apply(m, centre.x + 1, centre.y, centre.z);
  EXPECT_NEAR(p[0], 0.0, 1e-5);
  EXPECT_NEAR(p[2], -17.0, 1e-5);
  // Equal to T(c) R T(-c) M with c the eye-space centre.
  const Matrix4d expected =
      multiply(multiply(multiply(translation_matrix(0, 0, -16), rotation_matrix(90, 0, 1, 0)),
                        translation_matrix(0, 0, 16)),
               view);
  expect_matrix_near(m, expected, 1e-6);
}

TEST(TrackballDrag, RotationsAccumulateFromEventToEvent) {
  Trackball ball({0, 0, 0});
  ball.press(400, 300, kWidth, kHeight);
  Matrix4d m = identity();
  ASSERT_TRUE(ball.drag(600, 300, kWidth, kHeight, m));
  ASSERT_TRUE(ball.drag(800, 300, kWidth, kHeight, m));
  // Two steps of 22.5 degrees between lifted points, each turned twice: 90 in all.
  expect_matrix_near(m, rotation_matrix(90.0, 0, 1, 0), 1e-6);
}

TEST(TrackballDrag, UnmovedPointerMakesNoRotation) {
  Trackball ball({0, 0, 0});
  ball.press(500, 200, kWidth, kHeight);
  Matrix4d m = translation_matrix(1, 2, 3);
  const Matrix4d before = m;
  EXPECT_FALSE(ball.drag(500, 200, kWidth, kHeight, m));
  EXPECT_EQ(m, before);
}

TEST(TrackballDrag, OutsideTheWindowOnlyReanchors) {
  Trackball ball({0, 0, 0});
  ball.press(400, 300, kWidth, kHeight);
  Matrix4d m = identity();
  EXPECT_FALSE(ball.drag(900, 300, kWidth, kHeight, m));  // leaves the window
  EXPECT_FALSE(ball.active());
  EXPECT_EQ(ball.last_x(), 900);
  EXPECT_FALSE(ball.drag(950, 300, kWidth, kHeight, m));  // still outside
  EXPECT_FALSE(ball.drag(800, 300, kWidth, kHeight, m));  // back inside: re-anchors only
  EXPECT_EQ(m, identity());
  EXPECT_TRUE(ball.active());
  EXPECT_NEAR(ball.last_point().x, std::sqrt(0.5), 1e-6);
  // The next move rotates from the re-anchored point: edge back to centre is -90 degrees.
  ASSERT_TRUE(ball.drag(400, 300, kWidth, kHeight, m));
  expect_matrix_near(m, rotation_matrix(-90.0, 0, 1, 0), 1e-6);
}

TEST(TrackballDrag, PressOutsideAndReleaseStopRotation) {
  Trackball outside({0, 0, 0});
  outside.press(-5, 300, kWidth, kHeight);
  EXPECT_TRUE(outside.left_down());
  EXPECT_FALSE(outside.active());
  Matrix4d m = identity();
  EXPECT_FALSE(outside.drag(400, 300, kWidth, kHeight, m));

  Trackball released({0, 0, 0});
  released.press(400, 300, kWidth, kHeight);
  released.release();
  EXPECT_FALSE(released.left_down());
  EXPECT_FALSE(released.drag(800, 300, kWidth, kHeight, m));
  EXPECT_EQ(m, identity());
}

TEST(TrackballMatrices, RotationFollowsTheRightHandRuleAndNormalisesTheAxis) {
  // 90 degrees about +z (given as a long axis) takes +x to +y.
  const auto p = apply(rotation_matrix(90.0, 0, 0, 5), 1, 0, 0);
  EXPECT_NEAR(p[0], 0.0, 1e-12);
  EXPECT_NEAR(p[1], 1.0, 1e-12);
  EXPECT_NEAR(p[2], 0.0, 1e-12);
  EXPECT_EQ(rotation_matrix(30.0, 0, 0, 0), identity());
}

}  // namespace
