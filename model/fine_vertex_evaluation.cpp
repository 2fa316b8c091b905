#include "model/fine_vertex_evaluation.h"

#include <cassert>
#include <cmath>
#include <limits>

namespace {

// Unit normal of foot_du x foot_dv. The float path is the rule itself; a squared length
// that underflows or overflows a float is redone in double, where the cross product of
// finite floats can neither underflow to 0 nor overflow.
Vec3f frame_unit_normal(const Vec3f& du, const Vec3f& dv) {
  const Vec3f c = cross(du, dv);
  const float len2 = dot(c, c);
  if (len2 >= std::numeric_limits<float>::min() && len2 <= std::numeric_limits<float>::max()) {
    return (1.0f / std::sqrt(len2)) * c;
  }
  const double cx = static_cast<double>(du.y) * dv.z - static_cast<double>(du.z) * dv.y;
  const double cy = static_cast<double>(du.z) * dv.x - static_cast<double>(du.x) * dv.z;
  const double cz = static_cast<double>(du.x) * dv.y - static_cast<double>(du.y) * dv.x;
  const double len2d = cx * cx + cy * cy + cz * cz;
  // A frame without a normal (parallel or zero foot_du/foot_dv, no coefficients) gets the
  // zero vector: the vertex stays on its foot point and no NaN or infinity is produced.
  if (len2d == 0.0) return Vec3f{};
  const double inv = 1.0 / std::sqrt(len2d);
  return {static_cast<float>(cx * inv), static_cast<float>(cy * inv), static_cast<float>(cz * inv)};
}

}  // namespace

EvaluatedVertex evaluate_fine_vertex(float displacement, const std::array<float, 3>& tangent_u,
                                     const std::array<float, 3>& tangent_v, const Vec3f& foot_pt,
                                     const Vec3f& foot_du, const Vec3f& foot_dv) {
  const Vec3f n = frame_unit_normal(foot_du, foot_dv);
  const Vec3f t = tangent_u[0] * n + tangent_u[1] * foot_du + tangent_u[2] * foot_dv;
  const Vec3f u = tangent_v[0] * n + tangent_v[1] * foot_du + tangent_v[2] * foot_dv;
  return {foot_pt + displacement * n, cross(t, u)};
}

FootFrame compute_foot_frame(const FineScaleVertex& record, const Vec3f* control_vertices,
                             uint32_t n_control_vertices) {
  FootFrame frame;
  for (const CVCoefficient& c : record.coefficients) {
    const uint32_t cv = static_cast<uint32_t>(c.cv);
    assert(cv < n_control_vertices && "the reader rejects cv outside the control vertices");
    if (cv >= n_control_vertices) continue;
    const Vec3f& p = control_vertices[cv];
    frame.pt += c.w_pt * p;
    frame.du += c.w_du * p;
    frame.dv += c.w_dv * p;
  }
  return frame;
}
