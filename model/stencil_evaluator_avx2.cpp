#include "model/stencil_evaluator_avx2.h"

#include "model/stencil_slice_avx2.h"

void evaluate_stencil_slices_avx2(const StencilSlices& table, const float* cvs4, uint32_t first,
                                  uint32_t last, bool frame_only, float* out,
                                  void (*fallback)(void* context, uint32_t slice), void* context) {
  const auto sum_slice = [&](uint32_t b, SliceSums& s) {
    const uint32_t r0 = table.row_offsets[b];
    const int32_t* cvs = table.cv_indices + size_t{r0} * 8;
    add_rows(s, table.weights + size_t{r0} * 24, table.row_offsets[b + 1] - r0,
             [&](uint32_t r) { return load_lanes(cvs4, cvs + size_t{r} * 8); });
  };
  evaluate_full_slices(first, last, frame_only, table.vertex_fields, out, fallback, context,
                       sum_slice);
}
