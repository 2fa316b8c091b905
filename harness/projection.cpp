#include "harness/projection.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>

namespace {

bool finite(const Vec3f& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

BoundingBox view_box(const BoundingBox& box) {
  // An empty box (no control vertices) would put the far plane at about 1e39: show the
  // unit cube about the origin instead, so the view stays finite and usable.
  if (box.empty() || !finite(box.min) || !finite(box.max)) {
    BoundingBox unit;
    unit.min = {-0.5f, -0.5f, -0.5f};
    unit.max = {0.5f, 0.5f, 0.5f};
    return unit;
  }
  return box;
}

void apply_projection(const BoundingBox& box, double far_factor, int width, int height) {
  const BoundingBox b = view_box(box);
  glViewport(0, 0, width, height);

  const double dx = double(b.max.x) - b.min.x;
  const double dy = double(b.max.y) - b.min.y;
  const double dz = double(b.max.z) - b.min.z;
  double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  // A box of one point (a single control vertex) would make the far plane equal the near
  // plane, a singular projection: give it the extent of a unit diagonal instead.
  if (d == 0.0) d = 1.0;
  const double f = far_factor * d + 1.0;

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double aspect = height == 0 ? 1.0 : double(width) / double(height);
  gluPerspective(45.0, aspect, 1.0, f);

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const double cx = (double(b.min.x) + b.max.x) * 0.5;
  const double cy = (double(b.min.y) + b.max.y) * 0.5;
  const double cz = (double(b.min.z) + b.max.z) * 0.5;
  glTranslated(-cx, -cy, d * 0.5 - f - cz);
}
