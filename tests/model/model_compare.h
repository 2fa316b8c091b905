#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include "model/two_scale_mesh.h"

// Bit-for-bit comparison of models, for tests of readers and writers that must not change a
// value.
inline bool same_bits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Empty when the two models hold the same values bit for bit, else the first difference.
inline std::string model_difference(const TwoScaleMesh& a, const TwoScaleMesh& b) {
  if (a.control_vertices.size() != b.control_vertices.size()) return "control vertex count";
  for (size_t i = 0; i < a.control_vertices.size(); ++i) {
    const Vec3f& p = a.control_vertices[i];
    const Vec3f& q = b.control_vertices[i];
    if (!same_bits(p.x, q.x) || !same_bits(p.y, q.y) || !same_bits(p.z, q.z)) {
      return "control vertex " + std::to_string(i);
    }
  }
  if (a.modified != b.modified) return "modified bits";
  if (a.fine_vertices.size() != b.fine_vertices.size()) return "fine vertex count";
  for (size_t i = 0; i < a.fine_vertices.size(); ++i) {
    const FineScaleVertex& v = a.fine_vertices[i];
    const FineScaleVertex& w = b.fine_vertices[i];
    const std::string where = "fine vertex " + std::to_string(i);
    if (!same_bits(v.displacement, w.displacement)) return where + " displacement";
    for (int k = 0; k < 3; ++k) {
      if (!same_bits(v.tangent_u[k], w.tangent_u[k])) return where + " tangent_u";
      if (!same_bits(v.tangent_v[k], w.tangent_v[k])) return where + " tangent_v";
    }
    if (v.coefficients.size() != w.coefficients.size()) return where + " coefficient count";
    for (size_t j = 0; j < v.coefficients.size(); ++j) {
      const CVCoefficient& c = v.coefficients[j];
      const CVCoefficient& d = w.coefficients[j];
      if (c.cv != d.cv || !same_bits(c.w_pt, d.w_pt) || !same_bits(c.w_du, d.w_du) ||
          !same_bits(c.w_dv, d.w_dv)) {
        return where + " coefficient " + std::to_string(j);
      }
    }
  }
  if (a.faces.size() != b.faces.size()) return "triangle count";
  for (size_t i = 0; i < a.faces.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      if (a.faces[i].v[k] != b.faces[i].v[k]) return "triangle " + std::to_string(i);
    }
  }
  return "";
}
