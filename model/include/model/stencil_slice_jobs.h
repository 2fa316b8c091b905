#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <vector>

#include "model/fine_vertex_kernel.h"
#include "model/stencil_table.h"
#include "model/vec3f.h"
#include "model/worker_pool.h"
#include "model/written_prefix.h"

// The driver of the fast full-stencil evaluators, over the table type: the slices spread
// over a pool in claims, the AVX2 part over full slices, the reference for a partial last
// slice and for every slice the AVX2 part hands back. Include from non-AVX2 units only.

// Hooks has
//   using Table;
//   static void reference(const Table&, const Vec3f* cvs, uint32_t first, uint32_t last,
//                         float* out, StencilOutput);
//   static void avx2(const Table&, const float* cvs4, uint32_t first, uint32_t last,
//                    bool frame_only, float* out, void (*redo)(void*, uint32_t), void* context);
// (avx2 only where VELGO_HAVE_AVX2_KERNEL is defined).
template <typename Hooks>
class StencilSliceJob {
 public:
  using Table = typename Hooks::Table;

  // Every vertex of table into out; the arguments as evaluate_stencils_fast's.
  static void evaluate(const Table& table, const Vec3f* control_vertices, float* out,
                       WorkerPool* pool, StencilOutput output, KernelPath path) {
    const std::vector<float> padded = padded_control_vertices(table, control_vertices, path);
    StencilSliceJob job{table, control_vertices, padded.data(), out, output, path};
    const uint32_t slices = table.slice_count();
    if (pool == nullptr || pool->thread_count() == 1 || slices < 2) {
      job.run(0, slices);
      return;
    }
    pool->run_chunks(slices, kClaimSlices, [&](uint64_t first, uint64_t last) {
      job.run(uint32_t(first), uint32_t(last));
    });
  }

  // The same on the pool's other threads, claims taken in ascending order, while the calling
  // thread runs consume(written) with written counting vertices. Without a pool of two or
  // more threads: the whole evaluation first, then consume.
  template <typename Consume>
  static void evaluate_alongside(const Table& table, const Vec3f* control_vertices, float* out,
                                 WorkerPool* pool, StencilOutput output, KernelPath path,
                                 Consume&& consume) {
    const uint32_t slices = table.slice_count();
    WrittenPrefix written(table.vertex_count(), uint64_t{kClaimSlices} * StencilTable::kSliceWidth);
    if (pool == nullptr || pool->thread_count() == 1 || slices < 2) {
      evaluate(table, control_vertices, out, pool, output, path);
      written.finish_all();
      consume(written);
      return;
    }
    const std::vector<float> padded = padded_control_vertices(table, control_vertices, path);
    StencilSliceJob job{table, control_vertices, padded.data(), out, output, path};
    std::atomic<uint32_t> next{0};
    pool->run([&](unsigned share, unsigned) {
      if (share == 0) {
        consume(written);
        return;
      }
      for (;;) {
        const uint32_t first = next.fetch_add(kClaimSlices, std::memory_order_relaxed);
        if (first >= slices) return;
        job.run(first, std::min(slices, first + kClaimSlices));
        written.finished(uint64_t{first} * StencilTable::kSliceWidth);
      }
    });
  }

 private:
  // 64 slices (512 vertices, 32 to 100 KB of a 16-coefficient table) per claim: the claims
  // cost nothing beside that, and threads slowed by other work even out.
  static constexpr uint32_t kClaimSlices = 64;

  // A few kilobytes, copied once per evaluation so that every control vertex is one 16-byte
  // load on the AVX2 path; empty on the others. Resolves path to the part that runs it.
  static std::vector<float> padded_control_vertices(const Table& table, const Vec3f* cvs,
                                                    KernelPath& path) {
    assert(kernel_path_available(path) && "kernel path not available on this processor");
    if (path == KernelPath::kAvx512) path = KernelPath::kAvx2;  // no 16-lane part: the 8-lane one
    std::vector<float> padded;
    if (path == KernelPath::kAvx2) {
      padded.resize(size_t{table.control_vertex_count()} * 4);
      for (uint32_t i = 0; i < table.control_vertex_count(); ++i) {
        padded[4 * i] = cvs[i].x;
        padded[4 * i + 1] = cvs[i].y;
        padded[4 * i + 2] = cvs[i].z;
      }
    }
    return padded;
  }

  StencilSliceJob(const Table& table, const Vec3f* cvs, const float* cvs4, float* out,
                  StencilOutput output, KernelPath path)
      : table_(table), cvs_(cvs), cvs4_(cvs4), out_(out), output_(output), path_(path) {}

  static void redo_slice(void* context, uint32_t slice) {
    const StencilSliceJob& job = *static_cast<const StencilSliceJob*>(context);
    Hooks::reference(job.table_, job.cvs_, slice, slice + 1, job.out_, job.output_);
  }

  void run(uint32_t first, uint32_t last) {
    // A partial last slice has lanes past the end of out; the reference writes only its own.
    const uint32_t full_end =
        last == table_.slice_count() && table_.vertex_count() % StencilTable::kSliceWidth != 0
            ? last - 1
            : last;
#if defined(VELGO_HAVE_AVX2_KERNEL)
    if (path_ == KernelPath::kAvx2 && first < full_end) {
      Hooks::avx2(table_, cvs4_, first, full_end, output_ == StencilOutput::kFootFrame, out_,
                  &redo_slice, this);
      first = full_end;
    }
#endif
    Hooks::reference(table_, cvs_, first, last, out_, output_);
  }

  const Table& table_;
  const Vec3f* cvs_;
  const float* cvs4_;  // cvs padded to 4 floats, for the AVX2 path
  float* out_;
  StencilOutput output_;
  KernelPath path_;
};
