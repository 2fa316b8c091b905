#include "model/fine_vertex_kernel_avx512.h"

// GCC 12 warns of the deliberately undefined vectors inside its own AVX-512 intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "model/fine_vertex_kernel_avx2.h"

namespace {

// Field offsets inside a block of 8 vertices, in floats (8 per field).
constexpr uint32_t kDisplacement = 0 * 8;
constexpr uint32_t kTangentU = 1 * 8;
constexpr uint32_t kTangentV = 4 * 8;
constexpr uint32_t kFootPt = 7 * 8;
constexpr uint32_t kFootDu = 10 * 8;
constexpr uint32_t kFootDv = 13 * 8;
constexpr uint32_t kWeights = 16 * 8;

struct Z3 {
  __m512 x, y, z;
};

// Lanes 0-7: the field at p (block b); lanes 8-15: the same field `far` floats on.
inline __m512 ld(const float* p, size_t far) {
  const __m512d low = _mm512_castps_pd(_mm512_castps256_ps512(_mm256_loadu_ps(p)));
  return _mm512_castpd_ps(_mm512_insertf64x4(low, _mm256_castps_pd(_mm256_loadu_ps(p + far)), 1));
}
inline Z3 ld3(const float* p, size_t far) { return {ld(p, far), ld(p + 8, far), ld(p + 16, far)}; }
inline __m512 mul(__m512 a, __m512 b) { return _mm512_mul_ps(a, b); }
inline __m512 add(__m512 a, __m512 b) { return _mm512_add_ps(a, b); }
inline __m512 sub(__m512 a, __m512 b) { return _mm512_sub_ps(a, b); }
inline Z3 scale(__m512 s, Z3 a) { return {mul(s, a.x), mul(s, a.y), mul(s, a.z)}; }
inline Z3 add3(Z3 a, Z3 b) { return {add(a.x, b.x), add(a.y, b.y), add(a.z, b.z)}; }
inline Z3 cross3(Z3 p, Z3 q) {
  return {sub(mul(p.y, q.z), mul(p.z, q.y)), sub(mul(p.z, q.x), mul(p.x, q.z)),
          sub(mul(p.x, q.y), mul(p.y, q.x))};
}

// Orders the loads of its operands before everything after it, at no cost.
inline void keep(__m512& a, Z3& b, Z3& c) {
  asm volatile("" : "+v"(a), "+v"(b.x), "+v"(b.y), "+v"(b.z), "+v"(c.x), "+v"(c.y), "+v"(c.z));
}
inline void keep(Z3& a, Z3& b, Z3& c) {
  asm volatile(""
               : "+v"(a.x), "+v"(a.y), "+v"(a.z), "+v"(b.x), "+v"(b.y), "+v"(b.z), "+v"(c.x),
                 "+v"(c.y), "+v"(c.z));
}

template <bool kStream>
inline void store8(float* out, __m256 v) {
  if constexpr (kStream) {
    _mm256_stream_ps(out, v);
  } else {
    _mm256_storeu_ps(out, v);
  }
}

// The AVX2 part's transpose in each 128-bit quarter (vertices 0-3 and 4-7 of block b, then
// of the far block), then the quarters gathered into the two blocks' 48 floats each.
template <bool kStream>
inline void store_interleaved(float* out, float* far_out, Z3 p, Z3 n) {
  const __m512 a = _mm512_unpacklo_ps(p.x, p.y);
  const __m512 b = _mm512_unpackhi_ps(p.x, p.y);
  const __m512 c = _mm512_unpacklo_ps(p.z, n.x);
  const __m512 d = _mm512_unpackhi_ps(p.z, n.x);
  const __m512 t1 = _mm512_shuffle_ps(a, c, _MM_SHUFFLE(3, 2, 3, 2));
  const __m512 t3 = _mm512_shuffle_ps(b, d, _MM_SHUFFLE(3, 2, 3, 2));
  const __m512 u0 = _mm512_unpacklo_ps(n.y, n.z);
  const __m512 u1 = _mm512_unpackhi_ps(n.y, n.z);
  const __m512 r[6] = {
      _mm512_shuffle_ps(a, c, _MM_SHUFFLE(1, 0, 1, 0)),
      _mm512_shuffle_ps(u0, t1, _MM_SHUFFLE(1, 0, 1, 0)),
      _mm512_shuffle_ps(t1, u0, _MM_SHUFFLE(3, 2, 3, 2)),
      _mm512_shuffle_ps(b, d, _MM_SHUFFLE(1, 0, 1, 0)),
      _mm512_shuffle_ps(u1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
      _mm512_shuffle_ps(t3, u1, _MM_SHUFFLE(3, 2, 3, 2)),
  };
  // Quarter q of r[i] holds 4 floats of vertex group q: 0 and 1 are block b's, 2 and 3 the
  // far block's. Pairs of quarters first, then the outputs of 16 floats.
  constexpr int kEven = _MM_SHUFFLE(2, 0, 2, 0), kOdd = _MM_SHUFFLE(3, 1, 3, 1);
  const __m512 p01 = _mm512_shuffle_f32x4(r[0], r[1], kEven);
  const __m512 p23 = _mm512_shuffle_f32x4(r[2], r[3], kEven);
  const __m512 p45 = _mm512_shuffle_f32x4(r[4], r[5], kEven);
  const __m512 q01 = _mm512_shuffle_f32x4(r[0], r[1], kOdd);
  const __m512 q23 = _mm512_shuffle_f32x4(r[2], r[3], kOdd);
  const __m512 q45 = _mm512_shuffle_f32x4(r[4], r[5], kOdd);
  const __m512 o[6] = {
      _mm512_shuffle_f32x4(p01, p23, kEven), _mm512_shuffle_f32x4(p45, q01, kEven),
      _mm512_shuffle_f32x4(q23, q45, kEven), _mm512_shuffle_f32x4(p01, p23, kOdd),
      _mm512_shuffle_f32x4(p45, q01, kOdd),  _mm512_shuffle_f32x4(q23, q45, kOdd),
  };
  for (int i = 0; i < 3; ++i) {
    store8<kStream>(out + 16 * i, _mm512_castps512_ps256(o[i]));
    store8<kStream>(out + 16 * i + 8,
                    _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(o[i]), 1)));
    store8<kStream>(far_out + 16 * i, _mm512_castps512_ps256(o[3 + i]));
    store8<kStream>(far_out + 16 * i + 8,
                    _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(o[3 + i]), 1)));
  }
}

template <bool kStream>
void evaluate_pairs(const float* blocks, uint32_t pairs, uint32_t k, const float* cvs, float* out) {
  const uint32_t block_floats = 8 * (16 + 3 * k);
  // The far block lies half the range on: two streams, each read in ascending order. (Two
  // neighbouring blocks at once, the loads of one jumping ahead of the other's, ran at a
  // third of the speed from memory.)
  const size_t far = size_t{pairs} * block_floats;
  float* const far_out = out + size_t{pairs} * 48;
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 smallest = _mm512_set1_ps(FLT_MIN);
  const __m512 largest = _mm512_set1_ps(FLT_MAX);
  for (uint32_t b = 0; b < pairs; ++b, blocks += block_floats) {
    // Each block's fields are read in ascending order, as a stream's prefetcher expects:
    // the compiler would otherwise load the foot frame first and the displacement and
    // tangents last, which measured 0.76 to 0.86 of this speed from memory at k = 0 and 4.
    // The empty statements only keep the loads before the ones that follow.
    __m512 d = ld(blocks + kDisplacement, far);
    Z3 tu = ld3(blocks + kTangentU, far);
    Z3 tv = ld3(blocks + kTangentV, far);
    keep(d, tu, tv);
    Z3 pt = ld3(blocks + kFootPt, far);
    Z3 du = ld3(blocks + kFootDu, far);
    Z3 dv = ld3(blocks + kFootDv, far);
    keep(pt, du, dv);
    const float* w = blocks + kWeights;
    for (uint32_t i = 0; i < k; ++i, w += 24) {
      // One broadcast of each coordinate serves the three parts.
      const __m512 x = _mm512_set1_ps(cvs[3 * i]);
      const __m512 y = _mm512_set1_ps(cvs[3 * i + 1]);
      const __m512 z = _mm512_set1_ps(cvs[3 * i + 2]);
      const __m512 w_pt = ld(w, far), w_du = ld(w + 8, far), w_dv = ld(w + 16, far);
      pt = {add(pt.x, mul(w_pt, x)), add(pt.y, mul(w_pt, y)), add(pt.z, mul(w_pt, z))};
      du = {add(du.x, mul(w_du, x)), add(du.y, mul(w_du, y)), add(du.z, mul(w_du, z))};
      dv = {add(dv.x, mul(w_dv, x)), add(dv.y, mul(w_dv, y)), add(dv.z, mul(w_dv, z))};
    }
    const Z3 c = cross3(du, dv);
    const __m512 len2 = add(add(mul(c.x, c.x), mul(c.y, c.y)), mul(c.z, c.z));
    const __mmask16 plain_lanes = _mm512_cmp_ps_mask(len2, smallest, _CMP_GE_OQ) &
                                  _mm512_cmp_ps_mask(len2, largest, _CMP_LE_OQ);
    const Z3 n = scale(_mm512_div_ps(one, _mm512_sqrt_ps(len2)), c);
    const Z3 t = add3(add3(scale(tu.x, n), scale(tu.y, du)), scale(tu.z, dv));
    const Z3 u = add3(add3(scale(tv.x, n), scale(tv.y, du)), scale(tv.z, dv));
    float* const o = out + size_t{b} * 48;
    float* const o_far = far_out + size_t{b} * 48;
    store_interleaved<kStream>(o, o_far, add3(pt, scale(d, n)), cross3(t, u));

    if (plain_lanes != 0xFFFF) [[unlikely]] {
      if constexpr (kStream) _mm_sfence();
      for (uint32_t l = 0; l < 16; ++l) {
        if (plain_lanes & (1u << l)) continue;
        if (l < 8) {
          evaluate_block_lane_by_rule(blocks, l, k, cvs, o);
        } else {
          evaluate_block_lane_by_rule(blocks + far, l - 8, k, cvs, o_far);
        }
      }
    }
  }
  if constexpr (kStream) _mm_sfence();
}

}  // namespace

void evaluate_block_pairs_avx512(const float* blocks, uint32_t pairs, uint32_t k, const float* cvs,
                                 float* out) {
  if (reinterpret_cast<uintptr_t>(out) % 32 == 0) {
    evaluate_pairs<true>(blocks, pairs, k, cvs, out);
  } else {
    evaluate_pairs<false>(blocks, pairs, k, cvs, out);
  }
}
