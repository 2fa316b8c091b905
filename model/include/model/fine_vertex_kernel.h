#pragma once

#include <cstdint>

#include "model/vec3f.h"
#include "model/working_records.h"

class WorkerPool;

// Every fine vertex of the CPU renderer each frame: foot frame = static sums + the weighted
// positions of the modified control vertices (in list order), then evaluate_fine_vertex.
// Output: 6 floats per vertex, position x, y, z and normal x, y, z (the 24-byte stride of
// the vertex buffer), vertex j at out + 6 j.

// The straightforward loop over dense records of 16 + 3k floats (fields in RecordField
// order), one vertex after the other through evaluate_fine_vertex. The reference that the
// fast kernels must match, and the baseline of the benchmark. cvs holds k positions.
void evaluate_dense_records(const float* records, uint32_t n, uint32_t k, const Vec3f* cvs,
                            float* out);

enum class KernelPath {
  kPortable,  // plain C++, any processor
  kAvx2,      // 8-wide AVX2 with a transposed store; x86-64 builds only
  kAvx512,  // 16-wide AVX-512F, two blocks per step (the full-stencil evaluators: their AVX2 part)
};

// The fastest path this processor runs, decided once from its features at run time.
KernelPath fastest_kernel_path();
bool kernel_path_available(KernelPath path);
const char* kernel_path_name(KernelPath path);

// Evaluates the vertices of blocks [first_block, last_block) of records. out addresses the
// output of vertex 0 (6 n floats in all); only the outputs of those blocks are written.
// path must be available. Results equal evaluate_dense_records bit for bit (the kernels are
// built without fused multiply-adds), including the fallback of frames without a normal.
void evaluate_record_blocks(KernelPath path, const WorkingRecords& records, const Vec3f* cvs,
                            uint32_t first_block, uint32_t last_block, float* out);

// Evaluates every vertex of records into out, the blocks split evenly over the pool's
// threads (pool null: the calling thread alone).
void evaluate_working_records(const WorkingRecords& records, const Vec3f* cvs, float* out,
                              WorkerPool* pool, KernelPath path = fastest_kernel_path());
