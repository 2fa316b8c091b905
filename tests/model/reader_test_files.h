#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>

#include "model/two_scale_mesh.h"

// A file under the test temporary directory holding text; returns its path.
inline std::string write_model_file(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + "velgo_reader_" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr) << path;
  if (f) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return path;
}

// Loads path with the production reader, catching what it writes to standard error.
inline bool load_capturing(TwoScaleMesh& mesh, const std::string& path, unsigned threads,
                           std::string& messages) {
  testing::internal::CaptureStderr();
  const bool loaded = mesh.load(path.c_str(), threads);
  messages = testing::internal::GetCapturedStderr();
  return loaded;
}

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

// The three-vertex example model, line by line.
inline const char* const kThreeVertexModel =
    "3 1\n"
    "0 0 0\n"
    "1 0 0\n"
    "0 1 0\n"
    "3 0 1 2\n"
    "3 1\n"
    "0.5 (0 1 0) (0 0 1) 3 (0 1 -1 -1) (1 0 1 0) (2 0 0 1)\n"
    "0.5 (0 1 0) (0 0 1) 3 (0 0 -1 -1) (1 1 1 0) (2 0 0 1)\n"
    "0.5 (0 1 0) (0 0 1) 3 (0 0 -1 -1) (1 0 1 0) (2 1 0 1)\n"
    "0 1 2\n";
