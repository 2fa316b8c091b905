#include "app/trackball.h"

#include <cmath>

namespace {

constexpr double kHalfPi = 1.5707963267948966;
// Degrees per radian, doubled: the model turns by twice the angle between the points.
constexpr double kTwiceDegreesPerRadian = 114.59155902616465;

Matrix4d identity_matrix() {
  Matrix4d m{};
  m[0] = m[5] = m[10] = m[15] = 1.0;
  return m;
}

}  // namespace

Matrix4d multiply(const Matrix4d& a, const Matrix4d& b) {
  Matrix4d r{};
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  }
  return r;
}

Matrix4d translation_matrix(double x, double y, double z) {
  Matrix4d m = identity_matrix();
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

Matrix4d rotation_matrix(double angle_degrees, double x, double y, double z) {
  const double len = std::sqrt(x * x + y * y + z * z);
  if (len == 0.0) return identity_matrix();
  x /= len;
  y /= len;
  z /= len;
  const double a = angle_degrees * (kHalfPi / 90.0);
  const double c = std::cos(a);
  const double s = std::sin(a);
  const double t = 1.0 - c;
  Matrix4d m = identity_matrix();
  m[0] = x * x * t + c;
  m[1] = y * x * t + z * s;
  m[2] = x * z * t - y * s;
  m[4] = x * y * t - z * s;
  m[5] = y * y * t + c;
  m[6] = y * z * t + x * s;
  m[8] = x * z * t + y * s;
  m[9] = y * z * t - x * s;
  m[10] = z * z * t + c;
  return m;
}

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
