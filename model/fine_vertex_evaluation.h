#pragma once

#include <array>

#include "model/two_scale_mesh.h"
#include "model/vec3f.h"

// Position and (unnormalised) shading normal of one fine vertex.
struct EvaluatedVertex {
  Vec3f position;
  Vec3f normal;
};

// The per-vertex rule from a finished foot frame: unit normal n of foot_du x foot_dv,
// position = foot_pt + displacement n, normal = T x U with T, U the tangents expanded on
// (n, foot_du, foot_dv). Always finite for finite input (see the .cpp for the fallback
// used when the frame has no normal).
EvaluatedVertex evaluate_fine_vertex(float displacement, const std::array<float, 3>& tangent_u,
                                     const std::array<float, 3>& tangent_v, const Vec3f& foot_pt,
                                     const Vec3f& foot_du, const Vec3f& foot_dv);

inline EvaluatedVertex evaluate_fine_vertex(const FineScaleVertex& record, const Vec3f& foot_pt,
                                            const Vec3f& foot_du, const Vec3f& foot_dv) {
  return evaluate_fine_vertex(record.displacement, record.tangent_u, record.tangent_v, foot_pt,
                              foot_du, foot_dv);
}
