#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/stencil_table.h"
#include "model/two_scale_mesh.h"

// The stencil table every full-stencil evaluator reads (CPU and GPU): StencilTable's sums
// with fewer bytes per fine vertex, in slices of 8 vertices whose rows hold the s-th
// coefficient of each; what shrinks is the control-vertex indices (one per row where a slice's
// vertices name the same control vertex, lists shared between slices, 16 bits where they do).
class CompactStencilTable : public StencilTableBase {
 public:
  static constexpr uint32_t kPerLane = 0x80000000u;
  static constexpr uint32_t kNarrowLimit = 65536;  // control vertices that 16-bit indices name

  // The table's vertex order: the model's, or grouped where the model's order leaves a slice
  // without a shared list: the vertices that name the same control vertices in the same order
  // come together (groups in the order of their first vertex, vertices in model order within
  // a group), so that their slices share one index list.
  enum class Order { kModel, kGrouped };

  // From the model's coefficient lists, in list order. False (with the reason in *error,
  // holding nothing) when the memory cannot be had or a cv index is out of range.
  bool build(const TwoScaleMesh& mesh, std::string* error, Order order = Order::kModel);

  // From stencils in CSR form, as StencilTable::assign (and with its refusals).
  bool assign(const StencilTable::Csr& csr, uint32_t control_vertex_count, std::string* error);

  void clear();

  size_t row_count() const { return weights_.size() / kWeightsPerRow; }
  size_t index_count() const { return narrow_.size() + wide_.size(); }
  // Bytes of one index element: 2 (16 bits) or 4.
  uint32_t index_bytes() const { return narrow_indices() ? 2 : 4; }
  bool narrow_indices() const { return n_cv_ <= kNarrowLimit; }
  uint32_t per_lane_slice_count() const { return per_lane_slices_; }
  // Table vertex p is the model's vertex vertex_order()[p]; empty when the orders agree.
  // Outputs are written in the table's order.
  const std::vector<uint32_t>& vertex_order() const { return order_; }

  // What one evaluation reads from the table for output: the weights, the index lists, the
  // slice entries and, for kPositionNormal, the per-vertex fields. Each array counted once.
  size_t byte_count(StencilOutput output) const;

  // The layout, in the table's vertex order (vertex_order()):
  // - Slice b's rows are [slices[2 b], slices[2 b + 2]); slices[2 b + 1] holds the index
  //   element its list starts at, with kPerLane set for 8 indices per row. Entry
  //   2 slice_count() is the row count, 2 slice_count() + 1 the index element count.
  // - Weights are 8 lanes wide as in StencilTable: w_pt, w_du, w_dv of lane l in row r at
  //   weights[24 r + l], [24 r + 8 + l], [24 r + 16 + l].
  // - A slice whose vertices name the same control vertex in every row (all the vertices of
  //   one patch) keeps one index per row, and a slice with the same list as the slice before
  //   it shares that list (so lists start in slice order). Any other slice keeps 8 indices
  //   per row (lane l of row r at its start + 8 r + l).
  // - Indices are 16 bits wide (narrow) when the control vertices number at most
  //   kNarrowLimit, else 32 (wide).
  // - No per-vertex count: rows past a vertex's own coefficients hold zero weights and any
  //   of its slice's control vertices (the sums stay those of the vertex's own coefficients
  //   while control vertices are finite). The per-vertex fields are StencilTableBase's.
  const uint32_t* slices() const { return slices_.data(); }  // 2 slice_count() + 2
  const float* weights() const { return weights_.data(); }   // 24 row_count()
  const uint16_t* narrow() const { return narrow_.data(); }  // index_count() if narrow
  const uint32_t* wide() const { return wide_.data(); }      // index_count() if not
  const void* indices() const {
    return narrow_indices() ? static_cast<const void*>(narrow_.data()) : wide_.data();
  }

  // What slices [first, last) read (first < last): rows [first_row, last_row) and index
  // elements [first_index, last_index); lists start in slice order, so these are ranges.
  struct Span {
    size_t first_row, last_row, first_index, last_index;
  };
  Span span(uint32_t first, uint32_t last) const;

  // The control vertex of lane l in row r of slice b (r counted from the slice's first row).
  uint32_t cv_of(uint32_t b, uint32_t r, uint32_t l) const;

 private:
  template <typename Source>
  bool fill(uint32_t n_cv, const Source& source, std::string* error);
  void push_index(uint32_t cv);
  uint32_t index_at(size_t e) const { return narrow_indices() ? narrow_[e] : wide_[e]; }

  uint32_t per_lane_slices_ = 0;
  std::vector<uint32_t> slices_;
  std::vector<float> weights_;
  std::vector<uint16_t> narrow_;
  std::vector<uint32_t> wide_;
  std::vector<uint32_t> order_;
};

// The reference: slices [first_slice, last_slice) lane by lane, each vertex's sums over its
// slice's rows in row order, then (kPositionNormal) evaluate_fine_vertex, written at
// out + floats j (out addresses vertex 0). Equals evaluate_stencils on the StencilTable of the
// same input bit for bit when the control vertices are finite.
void evaluate_compact_stencil_slices(const CompactStencilTable& table,
                                     const Vec3f* control_vertices, uint32_t first_slice,
                                     uint32_t last_slice, float* out, StencilOutput output);
