#include "model/compact_stencil_evaluator_avx2.h"

#include "model/stencil_slice_avx2.h"

namespace {

constexpr uint32_t kPerLane = 0x80000000u;

template <typename Index>
void evaluate(const CompactSlices& t, const Index* indices, const float* cvs4, uint32_t first,
              uint32_t last, bool frame_only, float* out, void (*fallback)(void*, uint32_t),
              void* context) {
  const auto sum_slice = [&](uint32_t b, SliceSums& s) {
    const uint32_t r0 = t.slices[2 * b], rows = t.slices[2 * b + 2] - r0;
    const uint32_t entry = t.slices[2 * b + 1];
    const Index* list = indices + (entry & ~kPerLane);
    const float* w = t.weights + size_t{r0} * 24;
    if ((entry & kPerLane) != 0) {
      add_rows(s, w, rows, [&](uint32_t r) { return load_lanes(cvs4, list + size_t{r} * 8); });
    } else {
      // A shared row's control vertex in every lane.
      add_rows(s, w, rows, [&](uint32_t r) {
        const float* cv = cvs4 + 4 * size_t(list[r]);
        return V3{_mm256_broadcast_ss(cv), _mm256_broadcast_ss(cv + 1),
                  _mm256_broadcast_ss(cv + 2)};
      });
    }
  };
  evaluate_full_slices(first, last, frame_only, t.vertex_fields, out, fallback, context, sum_slice);
}

}  // namespace

void evaluate_compact_slices_avx2(const CompactSlices& table, const float* cvs4, uint32_t first,
                                  uint32_t last, bool frame_only, float* out,
                                  void (*fallback)(void* context, uint32_t slice), void* context) {
  if (table.narrow != nullptr) {
    evaluate(table, table.narrow, cvs4, first, last, frame_only, out, fallback, context);
  } else {
    evaluate(table, table.wide, cvs4, first, last, frame_only, out, fallback, context);
  }
}
