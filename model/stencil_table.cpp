#include "model/stencil_table.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <new>

#include "model/fine_vertex_evaluation.h"
#include "model/stencil_sources.h"

template <typename Source>
bool StencilTable::fill(uint32_t n_cv, const Source& source, std::string* error) {
  clear();
  if (const char* shape = source.shape_error()) return refuse(*this, error, shape);
  constexpr uint32_t w = kSliceWidth;
  const uint32_t n = source.vertex_count(), slices = (n + w - 1) / w;
  try {
    row_offsets_.assign(size_t{slices} + 1, 0);
    counts_.assign(size_t{slices} * w, 0);
    vertex_fields_.assign(size_t{slices} * w * kVertexFields, 0.0f);
    uint64_t rows = 0;
    for (uint32_t b = 0; b < slices; ++b) {
      rows += read_slice(source, n, b, counts_.data() + size_t{b} * w);
      if (rows > std::numeric_limits<uint32_t>::max())
        return refuse(*this, error, "stencil table: more than 2^32 coefficient rows");
      row_offsets_[b + 1] = static_cast<uint32_t>(rows);
    }
    cv_indices_.assign(rows * w, 0);
    weights_.assign(rows * kWeightsPerRow, 0.0f);
  } catch (const std::bad_alloc&) {
    return refuse(*this, error, "stencil table: out of memory");
  }
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t b = j / w, l = j % w;
    for (uint32_t s = 0; s < counts_[j]; ++s) {
      const CVCoefficient c = source.coefficient(j, s);
      if (c.cv < 0 || static_cast<uint32_t>(c.cv) >= n_cv)
        return refuse(*this, error, bad_control_vertex(source.vertex(j), s, c.cv, n_cv));
      const size_t r = size_t{row_offsets_[b]} + s;
      cv_indices_[r * w + l] = c.cv;
      weights_[r * kWeightsPerRow + l] = c.w_pt;
      weights_[r * kWeightsPerRow + w + l] = c.w_du;
      weights_[r * kWeightsPerRow + 2 * w + l] = c.w_dv;
    }
  }
  n_ = n;
  n_cv_ = n_cv;
  return true;
}

bool StencilTable::build(const TwoScaleMesh& mesh, std::string* error) {
  return fill(mesh.control_vertex_count(), MeshStencilSource{mesh}, error);
}

const char* csr_shape_error(const StencilTable::Csr& csr) {
  const size_t m = csr.cvs.size();
  if (csr.offsets.empty() || csr.offsets.front() != 0 || csr.offsets.back() != m ||
      csr.w_pt.size() != m || csr.w_du.size() != m || csr.w_dv.size() != m ||
      csr.offsets.size() - 1 > std::numeric_limits<uint32_t>::max() ||
      !std::is_sorted(csr.offsets.begin(), csr.offsets.end())) {
    return "stencil table: CSR offsets must ascend from 0 to the length of equal arrays";
  }
  return nullptr;
}

bool StencilTable::assign(const Csr& csr, uint32_t control_vertex_count, std::string* error) {
  return fill(control_vertex_count, CsrStencilSource{csr}, error);
}

void StencilTable::clear() { *this = StencilTable(); }

size_t StencilTable::byte_count() const {
  return row_count() * kSliceWidth * sizeof(int32_t) + weights_.size() * sizeof(float) +
         vertex_fields_.size() * sizeof(float) + counts_.size() * sizeof(uint32_t) +
         row_offsets_.size() * sizeof(uint32_t);
}

void store_stencil_output(const FootFrame& f, const float* fields, uint32_t l, StencilOutput output,
                          float* out) {
  constexpr uint32_t w = StencilTable::kSliceWidth;
  if (output == StencilOutput::kFootFrame) {
    const float v[9] = {f.pt.x, f.pt.y, f.pt.z, f.du.x, f.du.y, f.du.z, f.dv.x, f.dv.y, f.dv.z};
    std::copy(v, v + 9, out);
    return;
  }
  store_evaluated_vertex(
      evaluate_fine_vertex(fields[l], {fields[w + l], fields[2 * w + l], fields[3 * w + l]},
                           {fields[4 * w + l], fields[5 * w + l], fields[6 * w + l]}, f.pt, f.du,
                           f.dv),
      out);
}

void evaluate_stencil_slices(const StencilTable& table, const Vec3f* control_vertices,
                             uint32_t first_slice, uint32_t last_slice, float* out,
                             StencilOutput output) {
  assert(first_slice <= last_slice && last_slice <= table.slice_count() && "slice range");
  constexpr uint32_t w = StencilTable::kSliceWidth;
  const uint32_t floats = stencil_output_floats(output);
  const uint32_t n = table.vertex_count();
  for (uint32_t b = first_slice; b < last_slice; ++b) {
    const float* fields = table.vertex_fields() + size_t{b} * w * StencilTable::kVertexFields;
    for (uint32_t l = 0; l < w && b * w + l < n; ++l) {
      const uint32_t j = b * w + l;
      FootFrame f;
      for (uint32_t s = 0; s < table.counts()[j]; ++s) {
        const size_t r = size_t{table.row_offsets()[b]} + s;
        const Vec3f& p = control_vertices[table.cv_indices()[r * w + l]];
        const float* wr = table.weights() + r * StencilTable::kWeightsPerRow + l;
        f.pt += wr[0] * p;
        f.du += wr[w] * p;
        f.dv += wr[2 * w] * p;
      }
      store_stencil_output(f, fields, l, output, out + size_t{j} * floats);
    }
  }
}

void evaluate_stencils(const StencilTable& table, const Vec3f* control_vertices, float* out,
                       StencilOutput output) {
  evaluate_stencil_slices(table, control_vertices, 0, table.slice_count(), out, output);
}
