#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/compact_stencil_table.h"
#include "model/fine_vertex_evaluation.h"
#include "model/fine_vertex_kernel.h"
#include "model/stencil_table.h"
#include "model/two_scale_mesh.h"
#include "tools/model_generator.h"

// The compact stencil table of mesh; a failed build is a test failure.
inline CompactStencilTable compact_table_of(const TwoScaleMesh& mesh) {
  CompactStencilTable table;
  std::string error;
  EXPECT_TRUE(table.build(mesh, &error)) << error;
  return table;
}

// Bit patterns, so that -0 and +0 differ and NaN equals itself.
inline std::vector<uint32_t> bits(const std::vector<float>& v) {
  std::vector<uint32_t> b(v.size());
  std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
  return b;
}

// The stencil table of mesh; a failed build is a test failure.
inline StencilTable table_of(const TwoScaleMesh& mesh) {
  StencilTable table;
  std::string error;
  EXPECT_TRUE(table.build(mesh, &error)) << error;
  return table;
}

// A small torus (8 x 6 control vertices, 23 x 13 fine vertices: the last slice partial)
// made ragged: some vertices lose coefficients, one keeps none, one repeats a control
// vertex and one has a frame without a normal (all weights of du zero). The control
// vertices are moved off the torus so that every coefficient counts.
inline TwoScaleMesh ragged_torus_mesh() {
  TwoScaleMesh mesh =
      build_mesh(TorusModel({.cv_u = 8, .cv_v = 6, .fine_u = 23, .fine_v = 13, .amplitude = 0.05}));
  for (uint32_t j = 0; j < mesh.fine_vertex_count(); ++j) {
    std::vector<CVCoefficient>& c = mesh.fine_vertices[j].coefficients;
    if (j % 5 == 1) c.resize(c.size() - 1 - j % 7);
  }
  mesh.fine_vertices[10].coefficients.clear();
  mesh.fine_vertices[11].coefficients.push_back(mesh.fine_vertices[11].coefficients[0]);
  for (CVCoefficient& c : mesh.fine_vertices[12].coefficients) c.w_du = 0.0f;
  for (uint32_t i = 0; i < mesh.control_vertex_count(); ++i) {
    Vec3f& p = mesh.control_vertices[i];
    p = p + Vec3f{0.01f * float(i % 7), -0.02f * float(i % 3), 0.015f * float(i % 5)};
  }
  return mesh;
}

// What the rule gives for every fine vertex of mesh, through evaluate_fine_vertex or, for
// the foot frame output, compute_foot_frame.
inline std::vector<float> rule_outputs(const TwoScaleMesh& mesh, StencilOutput output) {
  const uint32_t floats = stencil_output_floats(output);
  std::vector<float> out(size_t{mesh.fine_vertex_count()} * floats);
  for (uint32_t j = 0; j < mesh.fine_vertex_count(); ++j) {
    const FineScaleVertex& v = mesh.fine_vertices[j];
    float* o = out.data() + size_t{j} * floats;
    if (output == StencilOutput::kFootFrame) {
      const FootFrame f =
          compute_foot_frame(v, mesh.control_vertices.data(), mesh.control_vertex_count());
      const float values[9] = {f.pt.x, f.pt.y, f.pt.z, f.du.x, f.du.y,
                               f.du.z, f.dv.x, f.dv.y, f.dv.z};
      std::memcpy(o, values, sizeof values);
    } else {
      const EvaluatedVertex e = evaluate_fine_vertex(mesh, v);
      const float values[6] = {e.position.x, e.position.y, e.position.z,
                               e.normal.x,   e.normal.y,   e.normal.z};
      std::memcpy(o, values, sizeof values);
    }
  }
  return out;
}

// mesh with coefficient `which` of fine vertex j removed.
inline TwoScaleMesh without_coefficient(TwoScaleMesh mesh, uint32_t j, uint32_t which) {
  std::vector<CVCoefficient>& c = mesh.fine_vertices[j].coefficients;
  c.erase(c.begin() + which);
  return mesh;
}

inline std::vector<KernelPath> available_paths() {
  std::vector<KernelPath> paths;
  for (KernelPath p : {KernelPath::kPortable, KernelPath::kAvx2, KernelPath::kAvx512}) {
    if (kernel_path_available(p)) paths.push_back(p);
  }
  return paths;
}

// An output buffer whose first float sits `misalign` floats past a 64-byte boundary, filled
// with a marker so that unwritten floats show, and followed by kGuard floats of the marker
// (more than a slice of 8 vertices of 9 floats) that no evaluator may write.
struct Output {
  static constexpr size_t kGuard = 80;
  Output(size_t floats, size_t misalign) : storage(new float[floats + kGuard + 32]) {
    const auto addr = reinterpret_cast<uintptr_t>(storage.get());
    data = storage.get() + ((64 - addr % 64) % 64) / sizeof(float) + misalign;
    for (size_t i = 0; i < floats + kGuard; ++i) data[i] = -12345.0f;
    size = floats;
  }
  std::vector<uint32_t> bits() const {
    std::vector<uint32_t> b(size);
    std::memcpy(b.data(), data, size * sizeof(float));
    return b;
  }
  bool guard_intact() const {
    return std::all_of(data + size, data + size + kGuard, [](float f) { return f == -12345.0f; });
  }
  std::unique_ptr<float[]> storage;
  float* data;
  size_t size;
};

// mesh with its fine vertices in a scattered order (j moves to 37 j mod n; n must not be a
// multiple of 37), so that neighbouring vertices seldom share their control vertices.
inline TwoScaleMesh scattered(TwoScaleMesh mesh) {
  const size_t n = mesh.fine_vertices.size();
  std::vector<FineScaleVertex> v(n);
  for (size_t j = 0; j < n; ++j) v[j * 37 % n] = std::move(mesh.fine_vertices[j]);
  mesh.fine_vertices = std::move(v);
  return mesh;
}

// mesh with 69,000 control vertices in front of its own, so that its indices need 32 bits.
inline TwoScaleMesh widened(TwoScaleMesh mesh) {
  constexpr int32_t kExtra = 69000;
  std::vector<Vec3f> cvs(kExtra, Vec3f{1e3f, -1e3f, 5.0f});
  cvs.insert(cvs.end(), mesh.control_vertices.begin(), mesh.control_vertices.end());
  mesh.control_vertices = cvs;
  for (FineScaleVertex& v : mesh.fine_vertices) {
    for (CVCoefficient& c : v.coefficients) c.cv += kExtra;
  }
  return mesh;
}
