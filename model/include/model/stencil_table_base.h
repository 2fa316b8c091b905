#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What both stencil tables keep alike: fine vertices in slices of 8, the counts, and the
// per-vertex fields (slice b, field f of lane l at vertex_fields()[56 b + 8 f + l]; f 0:
// displacement, 1-3: tangent_u, 4-6: tangent_v).
class StencilTableBase {
 public:
  static constexpr uint32_t kSliceWidth = 8;
  static constexpr uint32_t kVertexFields = 7;
  static constexpr uint32_t kWeightsPerRow = 3 * kSliceWidth;

  uint32_t vertex_count() const { return n_; }
  uint32_t control_vertex_count() const { return n_cv_; }
  uint32_t slice_count() const { return (n_ + kSliceWidth - 1) / kSliceWidth; }
  size_t coefficient_count() const { return coefficients_; }            // padding not counted
  const float* vertex_fields() const { return vertex_fields_.data(); }  // 56 slice_count()

 protected:
  // Slice b of the n vertices of source (see stencil_sources.h): each lane's coefficient
  // count into counts (0 past n), its fields into vertex_fields_ (sized for every slice);
  // adds the counts to coefficients_ and returns the widest.
  template <typename Source>
  uint32_t read_slice(const Source& source, uint32_t n, uint32_t b, uint32_t* counts) {
    uint32_t widest = 0;
    float* slice_fields = vertex_fields_.data() + size_t{b} * kSliceWidth * kVertexFields;
    for (uint32_t l = 0; l < kSliceWidth; ++l) {
      const uint32_t j = b * kSliceWidth + l;
      counts[l] = j < n ? source.count(j) : 0;
      if (j >= n) continue;
      widest = std::max(widest, counts[l]);
      coefficients_ += counts[l];
      float f[kVertexFields];
      source.fields(j, f);
      for (uint32_t c = 0; c < kVertexFields; ++c) slice_fields[c * kSliceWidth + l] = f[c];
    }
    return widest;
  }

  // Sets *error to why and empties table (a derived table); returns false.
  template <typename Table>
  static bool refuse(Table& table, std::string* error, std::string why) {
    *error = std::move(why);
    table.clear();
    return false;
  }

  // The refusal of coefficient s of the vertex numbered vertex, which names cv, not one of
  // the n_cv control vertices.
  static std::string bad_control_vertex(uint32_t vertex, uint32_t s, int32_t cv, uint32_t n_cv) {
    return "stencil table: vertex " + std::to_string(vertex) + " coefficient " + std::to_string(s) +
           " names control vertex " + std::to_string(cv) + " of " + std::to_string(n_cv);
  }

  uint32_t n_ = 0;
  uint32_t n_cv_ = 0;
  size_t coefficients_ = 0;
  std::vector<float> vertex_fields_;
};
