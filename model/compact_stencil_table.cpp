#include "model/compact_stencil_table.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <new>
#include <numeric>
#include <unordered_map>

#include "model/fine_vertex_evaluation.h"
#include "model/stencil_sources.h"

namespace {

// source read in another vertex order: vertex j of the table is source's order[j].
template <typename Source>
struct ReorderedSource {
  const Source& source;
  const std::vector<uint32_t>& order;
  const char* shape_error() const { return source.shape_error(); }
  uint32_t vertex_count() const { return static_cast<uint32_t>(order.size()); }
  uint32_t vertex(uint32_t j) const { return source.vertex(order[j]); }
  uint32_t count(uint32_t j) const { return source.count(order[j]); }
  CVCoefficient coefficient(uint32_t j, uint32_t s) const {
    return source.coefficient(order[j], s);
  }
  void fields(uint32_t j, float f[StencilTable::kVertexFields]) const {
    source.fields(order[j], f);
  }
};

// The grouped order of the mesh's vertices (see Order::kGrouped); empty when it is the
// model's own. Lists are told apart by a 64-bit hash of their control vertices: two lists
// with one hash only share a group, which costs their slices the shared indices, never a
// wrong sum.
std::vector<uint32_t> grouped_order(const TwoScaleMesh& mesh) {
  const uint32_t n = mesh.fine_vertex_count();
  std::vector<uint32_t> group(n);
  std::unordered_map<uint64_t, uint32_t> ids;
  for (uint32_t j = 0; j < n; ++j) {
    uint64_t h = 1469598103934665603ull;
    for (const CVCoefficient& c : mesh.fine_vertices[j].coefficients)
      h = (h ^ uint64_t(uint32_t(c.cv))) * 1099511628211ull;
    group[j] = ids.emplace(h, uint32_t(ids.size())).first->second;
  }
  std::vector<uint32_t> start(ids.size() + 1, 0);
  for (uint32_t g : group) ++start[g + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<uint32_t> order(n);
  for (uint32_t j = 0; j < n; ++j) order[start[group[j]]++] = j;
  for (uint32_t j = 0; j < n; ++j) {
    if (order[j] != j) return order;
  }
  return {};
}

}  // namespace

template <typename Source>
bool CompactStencilTable::fill(uint32_t n_cv, const Source& source, std::string* error) {
  clear();
  if (const char* shape = source.shape_error()) return refuse(*this, error, shape);
  n_cv_ = n_cv;  // decides the index width from here on
  constexpr uint32_t w = kSliceWidth;
  const uint32_t n = source.vertex_count(), slices = (n + w - 1) / w;
  // The rows first, so that the weights are allocated once at their size.
  uint64_t rows = 0;
  for (uint32_t j = 0; j < n; j += w) {
    uint32_t widest = 0;
    for (uint32_t l = 0; l < w && j + l < n; ++l) widest = std::max(widest, source.count(j + l));
    rows += widest;
  }
  if (rows > std::numeric_limits<uint32_t>::max())
    return refuse(*this, error, "stencil table: more than 2^32 coefficient rows");
  try {
    slices_.assign(size_t{slices} * 2 + 2, 0);
    weights_.assign(rows * kWeightsPerRow, 0.0f);
    vertex_fields_.assign(size_t{slices} * w * kVertexFields, 0.0f);
    size_t row = 0;
    size_t last_shared_start = 0, last_shared_rows = 0;
    bool have_shared = false;
    std::vector<uint32_t> list;  // the slice's shared control vertex per row
    for (uint32_t b = 0; b < slices; ++b) {
      uint32_t counts[w];
      const uint32_t widest = read_slice(source, n, b, counts);
      for (uint32_t l = 0; l < w; ++l) {
        const uint32_t j = b * w + l;
        for (uint32_t s = 0; s < counts[l]; ++s) {
          const CVCoefficient c = source.coefficient(j, s);
          if (c.cv < 0 || static_cast<uint32_t>(c.cv) >= n_cv)
            return refuse(*this, error, bad_control_vertex(source.vertex(j), s, c.cv, n_cv));
          float* wr = weights_.data() + (row + s) * kWeightsPerRow + l;
          wr[0] = c.w_pt;
          wr[w] = c.w_du;
          wr[2 * w] = c.w_dv;
        }
      }
      // Shared when every vertex that has a coefficient in a row names the same one there.
      list.assign(widest, 0);
      bool shared = true;
      for (uint32_t s = 0; s < widest && shared; ++s) {
        bool seen = false;
        for (uint32_t l = 0; l < w && shared; ++l) {
          if (s >= counts[l]) continue;
          const uint32_t cv = uint32_t(source.coefficient(b * w + l, s).cv);
          if (!seen) list[s] = cv;
          shared = !seen || list[s] == cv;
          seen = true;
        }
      }
      size_t start = index_count();
      if (shared) {
        bool reuse = have_shared && last_shared_rows == widest;
        for (uint32_t s = 0; s < widest && reuse; ++s)
          reuse = index_at(last_shared_start + s) == list[s];
        if (reuse) {
          start = last_shared_start;
        } else {
          for (uint32_t cv : list) push_index(cv);
        }
        have_shared = true;
        last_shared_start = start;
        last_shared_rows = widest;
      } else {
        // Only the list of the slice before is shared, so lists start in slice order.
        have_shared = false;
        ++per_lane_slices_;
        for (uint32_t s = 0; s < widest; ++s) {
          for (uint32_t l = 0; l < w; ++l)
            push_index(s < counts[l] ? uint32_t(source.coefficient(b * w + l, s).cv) : 0);
        }
      }
      if (index_count() >= kPerLane)
        return refuse(*this, error, "stencil table: more than 2^31 indices");
      slices_[2 * size_t{b}] = uint32_t(row);
      slices_[2 * size_t{b} + 1] = uint32_t(start) | (shared ? 0 : kPerLane);
      row += widest;
    }
    slices_[2 * size_t{slices}] = uint32_t(row);
    slices_[2 * size_t{slices} + 1] = uint32_t(index_count());
    narrow_.shrink_to_fit();
    wide_.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    return refuse(*this, error, "stencil table: out of memory");
  }
  n_ = n;
  return true;
}

void CompactStencilTable::push_index(uint32_t cv) {
  if (narrow_indices()) {
    narrow_.push_back(uint16_t(cv));
  } else {
    wide_.push_back(cv);
  }
}

bool CompactStencilTable::build(const TwoScaleMesh& mesh, std::string* error, Order order) {
  const MeshStencilSource source{mesh};
  if (!fill(mesh.control_vertex_count(), source, error)) return false;
  // A model whose slices all share their lists keeps its order.
  if (order == Order::kModel || per_lane_slices_ == 0) return true;
  std::vector<uint32_t> grouped;
  try {
    grouped = grouped_order(mesh);
  } catch (const std::bad_alloc&) {
    return refuse(*this, error, "stencil table: out of memory");
  }
  if (grouped.empty()) return true;
  const bool built =
      fill(mesh.control_vertex_count(), ReorderedSource<MeshStencilSource>{source, grouped}, error);
  if (built) order_ = std::move(grouped);
  return built;
}

bool CompactStencilTable::assign(const StencilTable::Csr& csr, uint32_t control_vertex_count,
                                 std::string* error) {
  return fill(control_vertex_count, CsrStencilSource{csr}, error);
}

void CompactStencilTable::clear() { *this = CompactStencilTable(); }

size_t CompactStencilTable::byte_count(StencilOutput output) const {
  const size_t fields =
      output == StencilOutput::kPositionNormal ? vertex_fields_.size() * sizeof(float) : 0;
  return weights_.size() * sizeof(float) + index_count() * index_bytes() +
         slices_.size() * sizeof(uint32_t) + fields;
}

CompactStencilTable::Span CompactStencilTable::span(uint32_t first, uint32_t last) const {
  assert(first < last && last <= slice_count() && "a slice range of the table");
  const uint32_t entry = slices_[2 * size_t{last} - 1];
  const size_t rows = slices_[2 * size_t{last}] - slices_[2 * size_t{last} - 2];
  const size_t end = (entry & ~kPerLane) + rows * ((entry & kPerLane) != 0 ? kSliceWidth : 1);
  return {slices_[2 * size_t{first}], slices_[2 * size_t{last}],
          slices_[2 * size_t{first} + 1] & ~kPerLane, end};
}

uint32_t CompactStencilTable::cv_of(uint32_t b, uint32_t r, uint32_t l) const {
  assert(b < slice_count() && r < slices_[2 * b + 2] - slices_[2 * b] && l < kSliceWidth &&
         "row and lane of the table");
  const uint32_t entry = slices_[2 * size_t{b} + 1];
  const size_t start = entry & ~kPerLane;
  return index_at((entry & kPerLane) != 0 ? start + size_t{r} * kSliceWidth + l : start + r);
}

void evaluate_compact_stencil_slices(const CompactStencilTable& table,
                                     const Vec3f* control_vertices, uint32_t first_slice,
                                     uint32_t last_slice, float* out, StencilOutput output) {
  assert(first_slice <= last_slice && last_slice <= table.slice_count() && "slice range");
  constexpr uint32_t w = CompactStencilTable::kSliceWidth;
  const uint32_t floats = stencil_output_floats(output);
  const uint32_t n = table.vertex_count();
  for (uint32_t b = first_slice; b < last_slice; ++b) {
    const float* fields =
        table.vertex_fields() + size_t{b} * w * CompactStencilTable::kVertexFields;
    const uint32_t r0 = table.slices()[2 * b], rows = table.slices()[2 * b + 2] - r0;
    for (uint32_t l = 0; l < w && b * w + l < n; ++l) {
      FootFrame f;
      for (uint32_t r = 0; r < rows; ++r) {
        const Vec3f& p = control_vertices[table.cv_of(b, r, l)];
        const float* wr =
            table.weights() + (size_t{r0} + r) * CompactStencilTable::kWeightsPerRow + l;
        f.pt += wr[0] * p;
        f.du += wr[w] * p;
        f.dv += wr[2 * w] * p;
      }
      store_stencil_output(f, fields, l, output, out + size_t{b * w + l} * floats);
    }
  }
}
