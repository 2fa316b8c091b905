#include "model/fine_vertex_kernel_avx2.h"

#include <immintrin.h>

#include <cfloat>
#include <cstdint>

#include "model/avx2_lanes.h"

namespace {

// Field offsets inside a block of 8 vertices, in floats (8 per field).
constexpr uint32_t kDisplacement = 0 * 8;
constexpr uint32_t kTangentU = 1 * 8;
constexpr uint32_t kTangentV = 4 * 8;
constexpr uint32_t kFootPt = 7 * 8;
constexpr uint32_t kFootDu = 10 * 8;
constexpr uint32_t kFootDv = 13 * 8;
constexpr uint32_t kWeights = 16 * 8;

template <bool kStream>
void evaluate_blocks(const float* blocks, uint32_t full_blocks, uint32_t k, const float* cvs,
                     float* out) {
  const uint32_t block_floats = 8 * (16 + 3 * k);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 smallest = _mm256_set1_ps(FLT_MIN);
  const __m256 largest = _mm256_set1_ps(FLT_MAX);
  for (uint32_t b = 0; b < full_blocks; ++b, blocks += block_floats, out += 48) {
    V3 pt = ld3(blocks + kFootPt);
    V3 du = ld3(blocks + kFootDu);
    V3 dv = ld3(blocks + kFootDv);
    const float* w = blocks + kWeights;
    for (uint32_t i = 0; i < k; ++i, w += 24) {
      pt = add_scaled(pt, ld(w), cvs + 3 * i);
      du = add_scaled(du, ld(w + 8), cvs + 3 * i);
      dv = add_scaled(dv, ld(w + 16), cvs + 3 * i);
    }
    const V3 c = cross3(du, dv);
    const __m256 len2 = add(add(mul(c.x, c.x), mul(c.y, c.y)), mul(c.z, c.z));
    // Lanes whose squared length is zero, subnormal, too large or NaN take the rule's own
    // fallback below; all others take its float path.
    const int plain_lanes = _mm256_movemask_ps(_mm256_and_ps(
        _mm256_cmp_ps(len2, smallest, _CMP_GE_OQ), _mm256_cmp_ps(len2, largest, _CMP_LE_OQ)));
    const V3 n = scale(_mm256_div_ps(one, _mm256_sqrt_ps(len2)), c);
    const V3 tu = ld3(blocks + kTangentU);
    const V3 tv = ld3(blocks + kTangentV);
    const V3 t = add3(add3(scale(tu.x, n), scale(tu.y, du)), scale(tu.z, dv));
    const V3 u = add3(add3(scale(tv.x, n), scale(tv.y, du)), scale(tv.z, dv));
    const __m256 d = ld(blocks + kDisplacement);
    store_interleaved<kStream>(out, add3(pt, scale(d, n)), cross3(t, u));

    if (plain_lanes != 0xFF) [[unlikely]] {
      if constexpr (kStream) _mm_sfence();
      for (uint32_t l = 0; l < 8; ++l) {
        if (plain_lanes & (1 << l)) continue;
        evaluate_block_lane_by_rule(blocks, l, k, cvs, out);
      }
    }
  }
  if constexpr (kStream) _mm_sfence();
}

}  // namespace

void evaluate_blocks_avx2(const float* blocks, uint32_t full_blocks, uint32_t k, const float* cvs,
                          float* out) {
  // Streaming stores skip reading the output lines before writing them, which saves a
  // quarter of the traffic at k = 0; they need 32-byte aligned output.
  if (reinterpret_cast<uintptr_t>(out) % 32 == 0) {
    evaluate_blocks<true>(blocks, full_blocks, k, cvs, out);
  } else {
    evaluate_blocks<false>(blocks, full_blocks, k, cvs, out);
  }
}
