#include "model/stencil_evaluator.h"

#include <cassert>
#include <vector>

#include "model/stencil_evaluator_avx2.h"
#include "model/worker_pool.h"

namespace {

struct SliceJob {
  const StencilTable& table;
  const Vec3f* cvs;
  const float* cvs4;  // cvs padded to 4 floats, for the AVX2 path
  float* out;
  StencilOutput output;
  KernelPath path;

  static void redo_slice(void* context, uint32_t slice) {
    const SliceJob& job = *static_cast<const SliceJob*>(context);
    evaluate_stencil_slices(job.table, job.cvs, slice, slice + 1, job.out, job.output);
  }

  void run(uint32_t first, uint32_t last) {
    // A partial last slice has lanes past the end of out; the reference writes only its own.
    const uint32_t full_end =
        last == table.slice_count() && table.vertex_count() % StencilTable::kSliceWidth != 0
            ? last - 1
            : last;
#if defined(VELGO_HAVE_AVX2_KERNEL)
    if (path == KernelPath::kAvx2 && first < full_end) {
      const StencilSlices slices{table.row_offsets(), table.cv_indices(), table.weights(),
                                 table.vertex_fields()};
      evaluate_stencil_slices_avx2(slices, cvs4, first, full_end,
                                   output == StencilOutput::kFootFrame, out, &redo_slice, this);
      first = full_end;
    }
#endif
    evaluate_stencil_slices(table, cvs, first, last, out, output);
  }
};

}  // namespace

// The AVX2 path takes eight vertices at a time: each row's eight control vertices are loaded
// from a small copy padded to 4 floats and transposed, the table is read once in slice
// order, and stores stream when out is 32-byte aligned. The portable path runs the
// reference per slice.
void evaluate_stencils_fast(const StencilTable& table, const Vec3f* control_vertices, float* out,
                            WorkerPool* pool, StencilOutput output, KernelPath path) {
  assert(kernel_path_available(path) && "kernel path not available on this processor");
  if (path == KernelPath::kAvx512) path = KernelPath::kAvx2;  // no 16-lane part: the 8-lane one
  // A few kilobytes, copied once per evaluation so that every control vertex is one 16-byte
  // load.
  std::vector<float> padded;
  if (path == KernelPath::kAvx2) {
    padded.resize(size_t{table.control_vertex_count()} * 4);
    for (uint32_t i = 0; i < table.control_vertex_count(); ++i) {
      padded[4 * i] = control_vertices[i].x;
      padded[4 * i + 1] = control_vertices[i].y;
      padded[4 * i + 2] = control_vertices[i].z;
    }
  }
  SliceJob job{table, control_vertices, padded.data(), out, output, path};
  const uint32_t slices = table.slice_count();
  if (pool == nullptr || pool->thread_count() == 1 || slices < 2) {
    job.run(0, slices);
    return;
  }
  // 64 slices (512 vertices, about 32 KB of a 16-coefficient table) per claim: the claims
  // cost nothing beside that, and threads slowed by other work even out.
  constexpr uint32_t kChunkSlices = 64;
  pool->run_chunks(slices, kChunkSlices, [&](uint64_t first, uint64_t last) {
    job.run(uint32_t(first), uint32_t(last));
  });
}
