#pragma once

#include <array>
#include <cstdint>

#include "model/two_scale_mesh.h"
#include "model/vec3f.h"

// Position and (unnormalised) shading normal of one fine vertex.
struct EvaluatedVertex {
  Vec3f position;
  Vec3f normal;
};

// Writes v as 6 floats at out: position, then normal (the vertex buffer's layout).
inline void store_evaluated_vertex(const EvaluatedVertex& v, float* out) {
  const float f[6] = {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z};
  for (int i = 0; i < 6; ++i) out[i] = f[i];
}

// The per-vertex rule from a finished foot frame: unit normal n of foot_du x foot_dv,
// position = foot_pt + displacement n, normal = T x U with T, U the tangents expanded on
// (n, foot_du, foot_dv). A frame without a normal (parallel or zero foot_du and foot_dv)
// uses n = (0, 0, 0), so no NaN or infinity arises from it.
EvaluatedVertex evaluate_fine_vertex(float displacement, const std::array<float, 3>& tangent_u,
                                     const std::array<float, 3>& tangent_v, const Vec3f& foot_pt,
                                     const Vec3f& foot_du, const Vec3f& foot_dv);

inline EvaluatedVertex evaluate_fine_vertex(const FineScaleVertex& record, const Vec3f& foot_pt,
                                            const Vec3f& foot_du, const Vec3f& foot_dv) {
  return evaluate_fine_vertex(record.displacement, record.tangent_u, record.tangent_v, foot_pt,
                              foot_du, foot_dv);
}

// Foot point and the two frame directions of one fine vertex.
struct FootFrame {
  Vec3f pt;
  Vec3f du;
  Vec3f dv;
};

// The full sums over a vertex's coefficient list, in list order, at the given control-vertex
// positions (n_control_vertices of them). Coefficients naming no control vertex are skipped.
FootFrame compute_foot_frame(const FineScaleVertex& record, const Vec3f* control_vertices,
                             uint32_t n_control_vertices);

// The whole rule for one vertex at the current control-vertex positions of mesh.
inline EvaluatedVertex evaluate_fine_vertex(const TwoScaleMesh& mesh,
                                            const FineScaleVertex& record) {
  const FootFrame f =
      compute_foot_frame(record, mesh.control_vertices.data(), mesh.control_vertex_count());
  return evaluate_fine_vertex(record, f.pt, f.du, f.dv);
}
