#pragma once

#include <algorithm>
#include <cstdint>

#include "model/stencil_table.h"
#include "model/two_scale_mesh.h"

// The two inputs a stencil table is built from, behind one small interface: shape_error()
// (the reason the input is unusable, or null), vertex_count(), count(j), coefficient(j, s),
// the per-vertex fields(j, f) in StencilTable's field order and the number vertex(j) that
// messages give vertex j.

struct MeshStencilSource {
  const TwoScaleMesh& mesh;
  const char* shape_error() const { return nullptr; }
  uint32_t vertex_count() const { return mesh.fine_vertex_count(); }
  uint32_t vertex(uint32_t j) const { return j; }
  uint32_t count(uint32_t j) const {
    return static_cast<uint32_t>(mesh.fine_vertices[j].coefficients.size());
  }
  CVCoefficient coefficient(uint32_t j, uint32_t s) const {
    return mesh.fine_vertices[j].coefficients[s];
  }
  void fields(uint32_t j, float f[StencilTable::kVertexFields]) const {
    const FineScaleVertex& v = mesh.fine_vertices[j];
    f[0] = v.displacement;
    for (int c = 0; c < 3; ++c) {
      f[1 + c] = v.tangent_u[c];
      f[4 + c] = v.tangent_v[c];
    }
  }
};

// The reason offsets are unusable (not ascending from 0 to the length of equal arrays), or
// null when csr is well formed.
const char* csr_shape_error(const StencilTable::Csr& csr);

// Every vertex gets displacement 0 and tangents (0, 1, 0), (0, 0, 1).
struct CsrStencilSource {
  const StencilTable::Csr& csr;
  const char* shape_error() const { return csr_shape_error(csr); }
  uint32_t vertex_count() const { return static_cast<uint32_t>(csr.offsets.size() - 1); }
  uint32_t vertex(uint32_t j) const { return j; }
  uint32_t count(uint32_t j) const { return csr.offsets[j + 1] - csr.offsets[j]; }
  CVCoefficient coefficient(uint32_t j, uint32_t s) const {
    const size_t i = csr.offsets[j] + s;
    return {csr.cvs[i], csr.w_pt[i], csr.w_du[i], csr.w_dv[i]};
  }
  void fields(uint32_t, float f[StencilTable::kVertexFields]) const {
    const float plain[StencilTable::kVertexFields] = {0, 0, 1, 0, 0, 0, 1};
    std::copy(plain, plain + StencilTable::kVertexFields, f);
  }
};
