#include <GL/glew.h>
#include <gtest/gtest.h>

#include "app/trackball.h"
#include "tests/support/gl_test_context.h"

namespace {

// The trackball's matrix maths must equal what GL's own matrix stack makes of the same
// sequence: load M, then T(c) R T(-c) M as glTranslated / glRotated / glMultMatrixd.
TEST(TrackballGl, DragMatrixEqualsTheGlMatrixStack) {
  std::string why;
  if (!ensure_gl_context(&why)) GTEST_SKIP() << why;

  const Vec3f centre{1.5f, -2.0f, 0.25f};
  Matrix4d view = multiply(translation_matrix(-1.5, 2.0, -30.0), rotation_matrix(20, 1, 2, 3));

  Trackball ball(centre);
  ball.press(300, 200, 800, 600);
  Matrix4d ours = view;
  ASSERT_TRUE(ball.drag(520, 410, 800, 600, ours));

  // The same rotation through GL: angle and axis from the lifted points.
  Vec3f a, b;
  ASSERT_TRUE(Trackball::project(300, 200, 800, 600, a));
  ASSERT_TRUE(Trackball::project(520, 410, 800, 600, b));
  const Vec3f axis = cross(a, b);
  const double angle = std::acos(double(dot(a, b))) * 114.59155902616465;
  const double cx = view[0] * centre.x + view[4] * centre.y + view[8] * centre.z + view[12];
  const double cy = view[1] * centre.x + view[5] * centre.y + view[9] * centre.z + view[13];
  const double cz = view[2] * centre.x + view[6] * centre.y + view[10] * centre.z + view[14];

  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glTranslated(cx, cy, cz);
  glRotated(angle, axis.x, axis.y, axis.z);
  glTranslated(-cx, -cy, -cz);
  glMultMatrixd(view.data());
  Matrix4d gl{};
  glGetDoublev(GL_MODELVIEW_MATRIX, gl.data());
  glPopMatrix();
  EXPECT_EQ(drain_gl_errors(), "");

  for (int i = 0; i < 16; ++i) EXPECT_NEAR(ours[i], gl[i], 1e-5) << "element " << i;
}

}  // namespace
