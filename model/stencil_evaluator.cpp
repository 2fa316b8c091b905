#include "model/stencil_evaluator.h"

#include "model/stencil_evaluator_avx2.h"
#include "model/stencil_slice_jobs.h"

namespace {

struct PlainHooks {
  using Table = StencilTable;
  static constexpr auto reference = &evaluate_stencil_slices;
#if defined(VELGO_HAVE_AVX2_KERNEL)
  static void avx2(const StencilTable& table, const float* cvs4, uint32_t first, uint32_t last,
                   bool frame_only, float* out, void (*redo)(void*, uint32_t), void* context) {
    const StencilSlices slices{table.row_offsets(), table.cv_indices(), table.weights(),
                               table.vertex_fields()};
    evaluate_stencil_slices_avx2(slices, cvs4, first, last, frame_only, out, redo, context);
  }
#endif
};

}  // namespace

// The AVX2 path takes eight vertices at a time: each row's eight control vertices are loaded
// from a small copy padded to 4 floats and transposed, the table is read once in slice
// order, and stores stream when out is 32-byte aligned. The portable path runs the
// reference per slice.
void evaluate_stencils_fast(const StencilTable& table, const Vec3f* control_vertices, float* out,
                            WorkerPool* pool, StencilOutput output, KernelPath path) {
  StencilSliceJob<PlainHooks>::evaluate(table, control_vertices, out, pool, output, path);
}
