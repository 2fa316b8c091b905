#pragma once

#include <cstdint>
#include <functional>

#include "model/compact_stencil_table.h"
#include "model/fine_vertex_kernel.h"
#include "model/vec3f.h"

class WorkerPool;
class WrittenPrefix;

// Every vertex of table by evaluate_compact_stencil_slices (the reference) into out.
void evaluate_compact_stencils(const CompactStencilTable& table, const Vec3f* control_vertices,
                               float* out, StencilOutput output = StencilOutput::kPositionNormal);

// The same, fast: on the AVX2 path eight vertices at a time (a shared row's control vertex
// broadcast to all lanes, a per-lane row's eight loaded from a copy padded to 4 floats and
// transposed; streaming stores when out is 32-byte aligned), the slices spread over pool's
// threads (null: the calling thread alone). Results equal the reference bit for bit, and so
// evaluate_stencils on the StencilTable of the same input (no fused multiply-add; the
// rule's fallback for frames without a normal included). out holds
// stencil_output_floats(output) vertex_count() floats; the control vertices must be finite.
void evaluate_compact_stencils_fast(const CompactStencilTable& table, const Vec3f* control_vertices,
                                    float* out, WorkerPool* pool,
                                    StencilOutput output = StencilOutput::kPositionNormal,
                                    KernelPath path = fastest_kernel_path());

// evaluate_compact_stencils_fast with the slices on the pool's other threads, in ascending
// claims, while the calling thread runs consume(written): the vertices [0, v) are in out once
// written.wait_until(v) has returned, so the caller can draw them while the rest is evaluated.
// Without a pool of two or more threads the evaluation runs first, then consume.
void evaluate_compact_stencils_alongside(const CompactStencilTable& table,
                                         const Vec3f* control_vertices, float* out,
                                         WorkerPool* pool,
                                         const std::function<void(WrittenPrefix&)>& consume,
                                         KernelPath path = fastest_kernel_path());
