#include "app/trackball.h"

#include <cmath>

namespace {

constexpr double kHalfPi = 1.5707963267948966;
// Degrees per radian, doubled: the model turns by twice the angle between the points.
constexpr double kTwiceDegreesPerRadian = 114.59155902616465;

}  // namespace

bool Trackball::project(int x, int y, int width, int height, Vec3f& point) {
  if (x < 0 || x > width || y < 0 || y > height) return false;
  // A zero-sized (minimised) window has no hemisphere to lift onto.
  if (width <= 0 || height <= 0) return false;
  const double w = width;
  const double h = height;
  const double px = std::sin(((x - 0.5 * w) / w) * kHalfPi);
  const double py = std::sin(((0.5 * h - y) / h) * kHalfPi);
  const double s = px * px + py * py;
  const double pz = s < 1.0 ? std::sqrt(1.0 - s) : 0.0;
  point = {float(px), float(py), float(pz)};
  return true;
}

void Trackball::press(int x, int y, int width, int height) {
  last_x_ = x;
  last_y_ = y;
  active_ = project(x, y, width, height, last_point_);
  left_down_ = true;
}

bool Trackball::drag(int x, int y, int width, int height, Matrix4d& modelview) {
  bool rotated = false;
  Vec3f v;
  if (left_down_ && active_ && project(x, y, width, height, v)) {
    const Vec3f axis = cross(last_point_, v);
    const float d = dot(last_point_, v);
    if (std::fabs(d) < 1.0f) {
      const Matrix4d& m = modelview;
      const double cx = centre_.x, cy = centre_.y, cz = centre_.z;
      const double ex = m[0] * cx + m[4] * cy + m[8] * cz + m[12];
      const double ey = m[1] * cx + m[5] * cy + m[9] * cz + m[13];
      const double ez = m[2] * cx + m[6] * cy + m[10] * cz + m[14];
      double ew = m[3] * cx + m[7] * cy + m[11] * cz + m[15];
      // A degenerate matrix would give w = 0: rotate about the untransformed point then.
      if (ew == 0.0) ew = 1.0;
      const double angle = std::acos(double(d)) * kTwiceDegreesPerRadian;
      Matrix4d r = translation_matrix(ex / ew, ey / ew, ez / ew);
      r = multiply(r, rotation_matrix(angle, axis.x, axis.y, axis.z));
      r = multiply(r, translation_matrix(-ex / ew, -ey / ew, -ez / ew));
      modelview = multiply(r, m);
      rotated = true;
    }
  }
  last_x_ = x;
  last_y_ = y;
  active_ = project(x, y, width, height, last_point_);
  return rotated;
}

void Trackball::release() {
  active_ = false;
  left_down_ = false;
}
