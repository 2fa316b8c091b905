/*
 * Turns packed vertex records plus k shared control vertices into six floats per vertex, position
 * then normal. Records come either one after another, handled by a plain scalar loop, or in blocks
 * that store each field for all lanes side by side. For blocks, a range is split by kernel path:
 * AVX-512 takes pairs of full blocks, AVX2 the remaining full ones, and the portable four-lane
 * code whatever is left, including a partial last block. Lanes whose squared normal length leaves
 * the normal float range are handed to evaluate_fine_vertex, so the fallback rule exists once. A
 * worker pool can share out the block range.
 */
#include "model/fine_vertex_kernel.h"

#include <array>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "model/fine_vertex_evaluation.h"
#include "model/fine_vertex_kernel_avx2.h"
#include "model/fine_vertex_kernel_avx512.h"
#include "model/worker_pool.h"

// Steps through n records of record_floats(k) floats each. The foot frame stored in a record is
// only the starting value: the k weighted control vertices are added to it before the rule is
// applied. cvs must hold at least k entries, and with k = 0 the stored frame is used as it is.
void evaluate_dense_records(const float* records, uint32_t n, uint32_t k, const Vec3f* cvs,
                            float* out) {
  const uint32_t floats = record_floats(k);
  for (uint32_t j = 0; j < n; ++j, records += floats, out += 6) {
    const float* r = records;
    Vec3f foot_pt{r[kFieldFootPt], r[kFieldFootPt + 1], r[kFieldFootPt + 2]};
    Vec3f foot_du{r[kFieldFootDu], r[kFieldFootDu + 1], r[kFieldFootDu + 2]};
    Vec3f foot_dv{r[kFieldFootDv], r[kFieldFootDv + 1], r[kFieldFootDv + 2]};
    for (uint32_t i = 0; i < k; ++i) {
      // Weights come in triples per control vertex, for foot_pt, foot_du and foot_dv in that
      // order; i = 2 reads weight floats 6, 7 and 8.
      const float* w = r + kFieldWeights + 3 * i;
      foot_pt += w[0] * cvs[i];
      foot_du += w[1] * cvs[i];
      foot_dv += w[2] * cvs[i];
    }
    const EvaluatedVertex v = evaluate_fine_vertex(
        r[kFieldDisplacement], {r[kFieldTangentU], r[kFieldTangentU + 1], r[kFieldTangentU + 2]},
        {r[kFieldTangentV], r[kFieldTangentV + 1], r[kFieldTangentV + 2]}, foot_pt, foot_du,
        foot_dv);
    store_evaluated_vertex(v, out);
  }
}

// Expects a finished foot frame, with the control vertices already added, and three floats behind
// each input pointer.
void evaluate_vertex_by_rule(float displacement, const float* tangent_u, const float* tangent_v,
                             const float* foot_pt, const float* foot_du, const float* foot_dv,
                             float* out) {
  const EvaluatedVertex v = evaluate_fine_vertex(
      displacement, {tangent_u[0], tangent_u[1], tangent_u[2]},
      {tangent_v[0], tangent_v[1], tangent_v[2]}, {foot_pt[0], foot_pt[1], foot_pt[2]},
      {foot_du[0], foot_du[1], foot_du[2]}, {foot_dv[0], foot_dv[1], foot_dv[2]});
  store_evaluated_vertex(v, out);
}

// Recomputes a single lane l of a full block from its stored fields and writes only that lane's
// six floats in block_out. The AVX2 kernel calls it after storing the whole block, so the result
// replaces what the vectors wrote there.
void evaluate_block_lane_by_rule(const float* block, uint32_t l, uint32_t k, const float* cvs,
                                 float* block_out) {
  constexpr uint32_t kWidth = WorkingRecords::kBlockWidth;
  // Values of one lane lie kWidth floats apart: with a width of 8, field 3 of lane 2 is float 8 *
  // 3 + 2 = 26.
  auto field = [&](uint32_t f) { return block[kWidth * f + l]; };
  // The lane's foot frame once more, in the same operations as the vectors, so that nothing
  // of the frame stays live in their registers for this rare path.
  float frame[9];
  // Relies on foot_pt, foot_du and foot_dv being nine consecutive fields, so that frame + 3 and
  // frame + 6 below are the two derivatives.
  for (uint32_t f = 0; f < 9; ++f) frame[f] = field(kFieldFootPt + f);
  for (uint32_t i = 0; i < k; ++i) {
    for (uint32_t part = 0; part < 3; ++part) {
      const float weight = field(kFieldWeights + 3 * i + part);
      // part selects the vector and x the component: part = 1, x = 2 updates frame[5], the z of
      // foot_du.
      for (int x = 0; x < 3; ++x) frame[3 * part + x] += weight * cvs[3 * i + x];
    }
  }
  const float tangent_u[3] = {field(kFieldTangentU), field(kFieldTangentU + 1),
                              field(kFieldTangentU + 2)};
  const float tangent_v[3] = {field(kFieldTangentV), field(kFieldTangentV + 1),
                              field(kFieldTangentV + 2)};
  evaluate_vertex_by_rule(field(kFieldDisplacement), tangent_u, tangent_v, frame, frame + 3,
                          frame + 6, block_out + 6 * l);
}

namespace {

// Four lanes in the compiler's generic vectors, which it maps onto the target's own (SSE on
// plain x86-64, NEON on ARM) or onto scalars.
typedef float Lanes __attribute__((vector_size(16)));
// Comparing two Lanes yields a signed integer vector of the same shape, -1 where true and 0 where
// false.
typedef int32_t LaneMask __attribute__((vector_size(16)));
constexpr uint32_t kLanes = 4;

// Lanes [first, first + count) (count <= 4) of a block of width vertices (field f of lane l
// at block[f * width + l]). kFull: count is 4 and known. The arithmetic is the rule's float
// path in its order; lanes outside that path go through evaluate_fine_vertex itself.
template <bool kFull>
void evaluate_lanes_portable(const float* block, uint32_t width, uint32_t first, uint32_t count,
                             uint32_t k, const Vec3f* cvs, float* out) {
  if constexpr (kFull) count = kLanes;
  assert(count <= kLanes && first + count <= width && "lanes outside the block");
  const float* base = block + first;
  auto field = [&](uint32_t f) {
    // Lanes from count on stay zero, and the copy reads only count floats, so a narrow block is
    // not read past the end of its field.
    Lanes v = {};
    std::memcpy(&v, base + size_t{f} * width, count * sizeof(float));
    return v;
  };
  Lanes ptx = field(kFieldFootPt), pty = field(kFieldFootPt + 1), ptz = field(kFieldFootPt + 2);
  Lanes dux = field(kFieldFootDu), duy = field(kFieldFootDu + 1), duz = field(kFieldFootDu + 2);
  Lanes dvx = field(kFieldFootDv), dvy = field(kFieldFootDv + 1), dvz = field(kFieldFootDv + 2);
  for (uint32_t i = 0; i < k; ++i) {
    const float x = cvs[i].x, y = cvs[i].y, z = cvs[i].z;
    const Lanes w_pt = field(kFieldWeights + 3 * i);
    const Lanes w_du = field(kFieldWeights + 3 * i + 1);
    const Lanes w_dv = field(kFieldWeights + 3 * i + 2);
    ptx += w_pt * x;
    pty += w_pt * y;
    ptz += w_pt * z;
    dux += w_du * x;
    duy += w_du * y;
    duz += w_du * z;
    dvx += w_dv * x;
    dvy += w_dv * y;
    dvz += w_dv * z;
  }
  const Lanes cx = duy * dvz - duz * dvy;
  const Lanes cy = duz * dvx - dux * dvz;
  const Lanes cz = dux * dvy - duy * dvx;
  const Lanes len2 = cx * cx + cy * cy + cz * cz;
  // A NaN length fails both comparisons, so it leaves the float path just like zero, subnormal and
  // infinite lengths.
  const LaneMask plain = (len2 >= FLT_MIN) & (len2 <= FLT_MAX);
  Lanes inv;
  // Computed for all four lanes, plain or not. A zero length gives infinity here and NaN in the
  // products below; those values are dropped when the results are stored.
  for (uint32_t l = 0; l < kLanes; ++l) inv[l] = 1.0f / std::sqrt(len2[l]);
  const Lanes nx = inv * cx, ny = inv * cy, nz = inv * cz;
  const Lanes u0 = field(kFieldTangentU), u1 = field(kFieldTangentU + 1);
  const Lanes u2 = field(kFieldTangentU + 2);
  const Lanes v0 = field(kFieldTangentV), v1 = field(kFieldTangentV + 1);
  const Lanes v2 = field(kFieldTangentV + 2);
  const Lanes tx = u0 * nx + u1 * dux + u2 * dvx;
  const Lanes ty = u0 * ny + u1 * duy + u2 * dvy;
  const Lanes tz = u0 * nz + u1 * duz + u2 * dvz;
  const Lanes sx = v0 * nx + v1 * dux + v2 * dvx;
  const Lanes sy = v0 * ny + v1 * duy + v2 * dvy;
  const Lanes sz = v0 * nz + v1 * duz + v2 * dvz;
  const Lanes d = field(kFieldDisplacement);
  // Position x, y, z, then the cross product of the two expanded tangents, in the order of the six
  // output floats.
  const Lanes result[6] = {ptx + d * nx,      pty + d * ny,      ptz + d * nz,
                           ty * sz - tz * sy, tz * sx - tx * sz, tx * sy - ty * sx};
  float* o = out + 6 * size_t{first};
  for (uint32_t l = 0; l < count; ++l, o += 6) {
    // Bounded by count, so the zero-filled lanes never reach the output.
    if (plain[l]) [[likely]] {
      for (int c = 0; c < 6; ++c) o[c] = result[c][l];
    } else {
      const float tangent_u[3] = {u0[l], u1[l], u2[l]};
      const float tangent_v[3] = {v0[l], v1[l], v2[l]};
      const float foot_pt[3] = {ptx[l], pty[l], ptz[l]};
      const float foot_du[3] = {dux[l], duy[l], duz[l]};
      const float foot_dv[3] = {dvx[l], dvy[l], dvz[l]};
      // The frame passed on already contains the weighted control vertices; adding them again
      // would count them twice.
      evaluate_vertex_by_rule(d[l], tangent_u, tangent_v, foot_pt, foot_du, foot_dv, o);
    }
  }
}

// One block of width vertices, four lanes at a time.
void evaluate_block_portable(const float* block, uint32_t width, uint32_t k, const Vec3f* cvs,
                             float* out) {
  // A width of 8 runs as lanes 0-3 and 4-7; a width of 6 as one full group and then a group of
  // two.
  uint32_t first = 0;
  for (; first + kLanes <= width; first += kLanes) {
    evaluate_lanes_portable<true>(block, width, first, kLanes, k, cvs, out);
  }
  if (first < width) {
    evaluate_lanes_portable<false>(block, width, first, width - first, k, cvs, out);
  }
}

constexpr uint32_t kWidth = WorkingRecords::kBlockWidth;

#if defined(VELGO_HAVE_AVX2_KERNEL)
bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

#if defined(VELGO_HAVE_AVX512_KERNEL)
bool processor_has_avx512() {
  __builtin_cpu_init();
  // AVX2 is required as well because an odd full block left over from the pairs goes to the AVX2
  // kernel.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f");
}
#endif

}  // namespace

bool kernel_path_available(KernelPath path) {
  switch (path) {
    case KernelPath::kPortable:
      return true;
    case KernelPath::kAvx2:
#if defined(VELGO_HAVE_AVX2_KERNEL)
    {
      // The processor is queried on the first call only; the static keeps the answer.
      static const bool has_avx2 = processor_has_avx2();
      return has_avx2;
    }
#else
      return false;
#endif
    case KernelPath::kAvx512:
#if defined(VELGO_HAVE_AVX512_KERNEL)
    {
      static const bool has_avx512 = processor_has_avx512();
      return has_avx512;
    }
#else
      return false;
#endif
  }
  // Reached only for a value that is none of the enumerators.
  return false;
}

KernelPath fastest_kernel_path() {
  // Order matters: the first available path wins, so the widest comes first.
  for (KernelPath path : {KernelPath::kAvx512, KernelPath::kAvx2}) {
    if (kernel_path_available(path)) return path;
  }
  return KernelPath::kPortable;
}

const char* kernel_path_name(KernelPath path) {
  switch (path) {
    case KernelPath::kPortable:
      return "portable";
    case KernelPath::kAvx2:
      return "avx2";
    case KernelPath::kAvx512:
      return "avx512";
  }
  return "unknown";
}

// Evaluates blocks [first_block, last_block). out is the start of the output for all records, not
// for this range, so calls on disjoint ranges write disjoint floats. path must be one that
// kernel_path_available accepts.
void evaluate_record_blocks(KernelPath path, const WorkingRecords& records, const Vec3f* cvs,
                            uint32_t first_block, uint32_t last_block, float* out) {
  assert(kernel_path_available(path) && "kernel path not available on this processor");
  assert(first_block <= last_block && last_block <= records.block_count() && "block range");
  static_assert(sizeof(Vec3f) == 3 * sizeof(float), "cvs are read as packed floats");
  const uint32_t k = records.weight_count();
  // With 20 vertices in blocks of 8, the third block holds 4: a range ending at block 3 has
  // full_end = 2, one ending at block 2 also has 2. The subtraction cannot wrap, since a partial
  // block implies at least one block.
  uint32_t b = first_block;
  // Full blocks are all blocks but a partial last one.
  const uint32_t full_end =
      records.vertex_count() % kWidth == 0 || last_block < records.block_count() ? last_block
                                                                                 : last_block - 1;
#if defined(VELGO_HAVE_AVX512_KERNEL)
  // Pairs of full blocks, each block with the one half the range on; an odd one left over
  // takes the AVX2 part.
  if (path == KernelPath::kAvx512 && b + 1 < full_end) {
    // Five full blocks from b = 0 give two pairs; b moves to 4 and one full block remains.
    const uint32_t pairs = (full_end - b) / 2;
    evaluate_block_pairs_avx512(records.block(b), pairs, k, reinterpret_cast<const float*>(cvs),
                                out + size_t{b} * kWidth * 6);
    b += 2 * pairs;
  }
#endif
#if defined(VELGO_HAVE_AVX2_KERNEL)
  if (path != KernelPath::kPortable && b < full_end) {
    evaluate_blocks_avx2(records.block(b), full_end - b, k, reinterpret_cast<const float*>(cvs),
                         out + size_t{b} * kWidth * 6);
    b = full_end;
  }
#endif
  // Takes what the vector kernels left: the partial last block, or the entire range on the
  // portable path.
  for (; b < last_block; ++b) {
    float* o = out + size_t{b} * kWidth * 6;
    evaluate_block_portable(records.block(b), records.block_width(b), k, cvs, o);
  }
}

void evaluate_working_records(const WorkingRecords& records, const Vec3f* cvs, float* out,
                              WorkerPool* pool, KernelPath path) {
  const uint32_t blocks = records.block_count();
  // Without helpers, or with fewer than two blocks to share, the calling thread does it all; zero
  // blocks write nothing.
  if (pool == nullptr || pool->thread_count() == 1 || blocks < 2) {
    evaluate_record_blocks(path, records, cvs, 0, blocks, out);
    return;
  }
  // 256 blocks (2048 vertices, 128 KB or more of records) per claim: enough that the
  // claims cost nothing, few enough that threads slowed by other work even out.
  constexpr uint32_t kChunkBlocks = 256;
  pool->run_chunks(blocks, kChunkBlocks, [&](uint64_t first, uint64_t last) {
    // Chunks are cut at block boundaries and no block is shared, so threads need no locking on
    // out. Narrowing to 32 bits loses nothing, as both bounds are at most blocks.
    evaluate_record_blocks(path, records, cvs, uint32_t(first), uint32_t(last), out);
  });
}
