#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/stencil_table_base.h"
#include "model/two_scale_mesh.h"

// Every coefficient of every fine vertex in the one layout all full-stencil evaluators read:
// sliced ELLPACK, 8 vertices per slice, one row per coefficient rank, 8 lanes wide.
// Coefficient s < counts[j] of vertex j is in row row_offsets[j / 8] + s, lane j % 8; rows
// past a vertex's count hold cv 0 with zero weights.
class StencilTable : public StencilTableBase {
 public:
  // One fine vertex's stencil in the plain CSR form: coefficients
  // [offsets[j], offsets[j + 1]) of the four arrays.
  struct Csr {
    std::vector<uint32_t> offsets;  // vertex_count + 1 entries, offsets[0] = 0
    std::vector<int32_t> cvs;
    std::vector<float> w_pt, w_du, w_dv;
  };

  // From the model's coefficient lists, in list order. False (with the reason in *error,
  // holding nothing) when the memory cannot be had or a cv index is out of range.
  bool build(const TwoScaleMesh& mesh, std::string* error);

  // From stencils in CSR form over control_vertex_count control vertices; every vertex gets
  // displacement 0 and tangents (0, 1, 0), (0, 0, 1). Fails as build does, and on offsets
  // that are not ascending from 0 to the array length.
  bool assign(const Csr& csr, uint32_t control_vertex_count, std::string* error);

  void clear();

  size_t row_count() const { return row_offsets_.empty() ? 0 : row_offsets_.back(); }
  // What one evaluation reads from the table: every row and the per-vertex fields.
  size_t byte_count() const;

  const uint32_t* row_offsets() const { return row_offsets_.data(); }  // slice_count() + 1
  const uint32_t* counts() const { return counts_.data(); }            // 8 slice_count()
  // Row r, lane l: cv at cv_indices()[8 r + l]; w_pt, w_du, w_dv at weights()[24 r + l],
  // [24 r + 8 + l], [24 r + 16 + l].
  const int32_t* cv_indices() const { return cv_indices_.data(); }  // 8 row_count()
  const float* weights() const { return weights_.data(); }          // 24 row_count()

 private:
  template <typename Source>
  bool fill(uint32_t n_cv, const Source& source, std::string* error);

  std::vector<uint32_t> row_offsets_;
  std::vector<uint32_t> counts_;
  std::vector<int32_t> cv_indices_;
  std::vector<float> weights_;
};

// What an evaluator writes per vertex.
enum class StencilOutput {
  kPositionNormal,  // 6 floats: the whole rule, position then normal (the vertex buffer's)
  kFootFrame,       // 9 floats: the plain sums foot_pt, foot_du, foot_dv
};

constexpr uint32_t stencil_output_floats(StencilOutput output) {
  return output == StencilOutput::kPositionNormal ? 6 : 9;
}

struct FootFrame;

// Writes one vertex's sums f at out as output says: the sums themselves, or
// evaluate_fine_vertex with lane l's fields of the slice whose 56 fields start at fields.
void store_stencil_output(const FootFrame& f, const float* fields, uint32_t l, StencilOutput output,
                          float* out);

// The reference: vertex j's sums in coefficient order, then (kPositionNormal)
// evaluate_fine_vertex, written at out + floats j for j < vertex_count(). control_vertices
// holds control_vertex_count() positions.
void evaluate_stencils(const StencilTable& table, const Vec3f* control_vertices, float* out,
                       StencilOutput output = StencilOutput::kPositionNormal);

// The reference for slices [first_slice, last_slice) only; out addresses vertex 0.
void evaluate_stencil_slices(const StencilTable& table, const Vec3f* control_vertices,
                             uint32_t first_slice, uint32_t last_slice, float* out,
                             StencilOutput output);
