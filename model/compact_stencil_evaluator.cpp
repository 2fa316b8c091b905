#include "model/compact_stencil_evaluator.h"

#include "model/compact_stencil_evaluator_avx2.h"
#include "model/stencil_slice_jobs.h"

namespace {

struct CompactHooks {
  using Table = CompactStencilTable;
  static constexpr auto reference = &evaluate_compact_stencil_slices;
#if defined(VELGO_HAVE_AVX2_KERNEL)
  static void avx2(const CompactStencilTable& table, const float* cvs4, uint32_t first,
                   uint32_t last, bool frame_only, float* out, void (*redo)(void*, uint32_t),
                   void* context) {
    const CompactSlices slices{table.slices(), table.weights(),
                               table.narrow_indices() ? table.narrow() : nullptr, table.wide(),
                               table.vertex_fields()};
    evaluate_compact_slices_avx2(slices, cvs4, first, last, frame_only, out, redo, context);
  }
#endif
};

}  // namespace

void evaluate_compact_stencils(const CompactStencilTable& table, const Vec3f* control_vertices,
                               float* out, StencilOutput output) {
  evaluate_compact_stencil_slices(table, control_vertices, 0, table.slice_count(), out, output);
}

void evaluate_compact_stencils_fast(const CompactStencilTable& table, const Vec3f* control_vertices,
                                    float* out, WorkerPool* pool, StencilOutput output,
                                    KernelPath path) {
  StencilSliceJob<CompactHooks>::evaluate(table, control_vertices, out, pool, output, path);
}

void evaluate_compact_stencils_alongside(const CompactStencilTable& table,
                                         const Vec3f* control_vertices, float* out,
                                         WorkerPool* pool,
                                         const std::function<void(WrittenPrefix&)>& consume,
                                         KernelPath path) {
  StencilSliceJob<CompactHooks>::evaluate_alongside(table, control_vertices, out, pool,
                                                    StencilOutput::kPositionNormal, path, consume);
}
