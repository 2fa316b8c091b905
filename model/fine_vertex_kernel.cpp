#include "model/fine_vertex_kernel.h"

#include <array>
#include <cassert>
#include <cfloat>
#include <cmath>

#include "model/fine_vertex_evaluation.h"
#include "model/fine_vertex_kernel_avx2.h"
#include "model/worker_pool.h"

void evaluate_dense_records(const float* records, uint32_t n, uint32_t k, const Vec3f* cvs,
                            float* out) {
  const uint32_t floats = record_floats(k);
  for (uint32_t j = 0; j < n; ++j, records += floats, out += 6) {
    const float* r = records;
    Vec3f foot_pt{r[kFieldFootPt], r[kFieldFootPt + 1], r[kFieldFootPt + 2]};
    Vec3f foot_du{r[kFieldFootDu], r[kFieldFootDu + 1], r[kFieldFootDu + 2]};
    Vec3f foot_dv{r[kFieldFootDv], r[kFieldFootDv + 1], r[kFieldFootDv + 2]};
    for (uint32_t i = 0; i < k; ++i) {
      const float* w = r + kFieldWeights + 3 * i;
      foot_pt += w[0] * cvs[i];
      foot_du += w[1] * cvs[i];
      foot_dv += w[2] * cvs[i];
    }
    const EvaluatedVertex v = evaluate_fine_vertex(
        r[kFieldDisplacement], {r[kFieldTangentU], r[kFieldTangentU + 1], r[kFieldTangentU + 2]},
        {r[kFieldTangentV], r[kFieldTangentV + 1], r[kFieldTangentV + 2]}, foot_pt, foot_du,
        foot_dv);
    out[0] = v.position.x;
    out[1] = v.position.y;
    out[2] = v.position.z;
    out[3] = v.normal.x;
    out[4] = v.normal.y;
    out[5] = v.normal.z;
  }
}

void evaluate_vertex_by_rule(float displacement, const float* tangent_u, const float* tangent_v,
                             const float* foot_pt, const float* foot_du, const float* foot_dv,
                             float* out) {
  const EvaluatedVertex v = evaluate_fine_vertex(
      displacement, {tangent_u[0], tangent_u[1], tangent_u[2]},
      {tangent_v[0], tangent_v[1], tangent_v[2]}, {foot_pt[0], foot_pt[1], foot_pt[2]},
      {foot_du[0], foot_du[1], foot_du[2]}, {foot_dv[0], foot_dv[1], foot_dv[2]});
  out[0] = v.position.x;
  out[1] = v.position.y;
  out[2] = v.position.z;
  out[3] = v.normal.x;
  out[4] = v.normal.y;
  out[5] = v.normal.z;
}

namespace {

// One block of width vertices (field f of lane l at block[f * width + l]), written field by
// field over the lanes so that the compiler can vectorise it with whatever the target has.
// The arithmetic is the rule's float path in its order; lanes outside that path go through
// evaluate_fine_vertex itself.
template <uint32_t kMaxWidth>
void evaluate_block_portable(const float* block, uint32_t width, uint32_t k, const Vec3f* cvs,
                             float* out) {
  assert(width <= kMaxWidth && "block wider than the lane arrays");
  float f[9][kMaxWidth];  // foot_pt, foot_du, foot_dv, x y z each
  for (uint32_t c = 0; c < 9; ++c) {
    for (uint32_t l = 0; l < width; ++l) f[c][l] = block[(kFieldFootPt + c) * width + l];
  }
  for (uint32_t i = 0; i < k; ++i) {
    const float cv[3] = {cvs[i].x, cvs[i].y, cvs[i].z};
    for (uint32_t part = 0; part < 3; ++part) {
      const float* w = block + (kFieldWeights + 3 * i + part) * width;
      for (uint32_t c = 0; c < 3; ++c) {
        for (uint32_t l = 0; l < width; ++l) f[3 * part + c][l] += w[l] * cv[c];
      }
    }
  }
  const float* d = block + kFieldDisplacement * width;
  const float* tu = block + kFieldTangentU * width;
  const float* tv = block + kFieldTangentV * width;
  for (uint32_t l = 0; l < width; ++l) {
    const float dux = f[3][l], duy = f[4][l], duz = f[5][l];
    const float dvx = f[6][l], dvy = f[7][l], dvz = f[8][l];
    const float cx = duy * dvz - duz * dvy;
    const float cy = duz * dvx - dux * dvz;
    const float cz = dux * dvy - duy * dvx;
    const float len2 = cx * cx + cy * cy + cz * cz;
    float* o = out + 6 * l;
    if (!(len2 >= FLT_MIN && len2 <= FLT_MAX)) {
      const float tangent_u[3] = {tu[l], tu[width + l], tu[2 * width + l]};
      const float tangent_v[3] = {tv[l], tv[width + l], tv[2 * width + l]};
      const float foot_pt[3] = {f[0][l], f[1][l], f[2][l]};
      const float foot_du[3] = {dux, duy, duz};
      const float foot_dv[3] = {dvx, dvy, dvz};
      evaluate_vertex_by_rule(d[l], tangent_u, tangent_v, foot_pt, foot_du, foot_dv, o);
      continue;
    }
    const float inv = 1.0f / std::sqrt(len2);
    const float nx = inv * cx, ny = inv * cy, nz = inv * cz;
    const float u0 = tu[l], u1 = tu[width + l], u2 = tu[2 * width + l];
    const float v0 = tv[l], v1 = tv[width + l], v2 = tv[2 * width + l];
    const float tx = u0 * nx + u1 * dux + u2 * dvx;
    const float ty = u0 * ny + u1 * duy + u2 * dvy;
    const float tz = u0 * nz + u1 * duz + u2 * dvz;
    const float sx = v0 * nx + v1 * dux + v2 * dvx;
    const float sy = v0 * ny + v1 * duy + v2 * dvy;
    const float sz = v0 * nz + v1 * duz + v2 * dvz;
    o[0] = f[0][l] + d[l] * nx;
    o[1] = f[1][l] + d[l] * ny;
    o[2] = f[2][l] + d[l] * nz;
    o[3] = ty * sz - tz * sy;
    o[4] = tz * sx - tx * sz;
    o[5] = tx * sy - ty * sx;
  }
}

constexpr uint32_t kWidth = WorkingRecords::kBlockWidth;

#if defined(VELGO_HAVE_AVX2_KERNEL)
bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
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
      static const bool has_avx2 = processor_has_avx2();
      return has_avx2;
    }
#else
      return false;
#endif
  }
  return false;
}

KernelPath fastest_kernel_path() {
  return kernel_path_available(KernelPath::kAvx2) ? KernelPath::kAvx2 : KernelPath::kPortable;
}

const char* kernel_path_name(KernelPath path) {
  switch (path) {
    case KernelPath::kPortable:
      return "portable";
    case KernelPath::kAvx2:
      return "avx2";
  }
  return "unknown";
}

void evaluate_record_blocks(KernelPath path, const WorkingRecords& records, const Vec3f* cvs,
                            uint32_t first_block, uint32_t last_block, float* out) {
  assert(kernel_path_available(path) && "kernel path not available on this processor");
  assert(first_block <= last_block && last_block <= records.block_count() && "block range");
  static_assert(sizeof(Vec3f) == 3 * sizeof(float), "cvs are read as packed floats");
  const uint32_t k = records.weight_count();
  uint32_t b = first_block;
  // Full blocks are all blocks but a partial last one.
  const uint32_t full_end =
      records.vertex_count() % kWidth == 0 || last_block < records.block_count() ? last_block
                                                                                 : last_block - 1;
#if defined(VELGO_HAVE_AVX2_KERNEL)
  if (path == KernelPath::kAvx2 && b < full_end) {
    evaluate_blocks_avx2(records.block(b), full_end - b, k, reinterpret_cast<const float*>(cvs),
                         out + size_t{b} * kWidth * 6);
    b = full_end;
  }
#endif
  for (; b < last_block; ++b) {
    float* o = out + size_t{b} * kWidth * 6;
    if (records.block_width(b) == kWidth) {
      evaluate_block_portable<kWidth>(records.block(b), kWidth, k, cvs, o);
    } else {
      evaluate_block_portable<kWidth>(records.block(b), records.block_width(b), k, cvs, o);
    }
  }
}

void evaluate_working_records(const WorkingRecords& records, const Vec3f* cvs, float* out,
                              WorkerPool* pool, KernelPath path) {
  const uint32_t blocks = records.block_count();
  if (pool == nullptr || pool->thread_count() == 1 || blocks < 2) {
    evaluate_record_blocks(path, records, cvs, 0, blocks, out);
    return;
  }
  pool->run([&](unsigned share, unsigned shares) {
    const auto first = static_cast<uint32_t>(share_begin(blocks, share, shares));
    const auto last = static_cast<uint32_t>(share_begin(blocks, share + 1, shares));
    evaluate_record_blocks(path, records, cvs, first, last, out);
  });
}
