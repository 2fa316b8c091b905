#include "model/fine_vertex_kernel_avx2.h"

#include <immintrin.h>

#include <cfloat>
#include <cstdint>

namespace {

// Field offsets inside a block of 8 vertices, in floats (8 per field).
constexpr uint32_t kDisplacement = 0 * 8;
constexpr uint32_t kTangentU = 1 * 8;
constexpr uint32_t kTangentV = 4 * 8;
constexpr uint32_t kFootPt = 7 * 8;
constexpr uint32_t kFootDu = 10 * 8;
constexpr uint32_t kFootDv = 13 * 8;
constexpr uint32_t kWeights = 16 * 8;

struct V3 {
  __m256 x, y, z;
};

inline __m256 ld(const float* p) { return _mm256_loadu_ps(p); }
inline V3 ld3(const float* p) { return {ld(p), ld(p + 8), ld(p + 16)}; }
inline __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
inline __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
inline __m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }

// Separate multiply and add, as the rule's float arithmetic has them: the results then
// equal the straightforward loop's bit for bit (a fused multiply-add would round once
// where the rule rounds twice).
inline V3 add_scaled(V3 acc, __m256 w, const float* cv) {
  return {add(acc.x, mul(w, _mm256_broadcast_ss(cv + 0))),
          add(acc.y, mul(w, _mm256_broadcast_ss(cv + 1))),
          add(acc.z, mul(w, _mm256_broadcast_ss(cv + 2)))};
}

inline V3 scale(__m256 s, V3 a) { return {mul(s, a.x), mul(s, a.y), mul(s, a.z)}; }
inline V3 add3(V3 a, V3 b) { return {add(a.x, b.x), add(a.y, b.y), add(a.z, b.z)}; }

inline V3 cross3(V3 p, V3 q) {
  return {sub(mul(p.y, q.z), mul(p.z, q.y)), sub(mul(p.z, q.x), mul(p.x, q.z)),
          sub(mul(p.x, q.y), mul(p.y, q.x))};
}

// Interleaves 8 positions and normals into 48 floats (x y z nx ny nz per vertex): a 4 x 6
// transpose inside each 128-bit half (vertices 0-3 and 4-7), then the halves are paired.
template <bool kStream>
inline void store_interleaved(float* out, V3 p, V3 n) {
  const __m256 a = _mm256_unpacklo_ps(p.x, p.y);                       // x0 y0 x1 y1
  const __m256 b = _mm256_unpackhi_ps(p.x, p.y);                       // x2 y2 x3 y3
  const __m256 c = _mm256_unpacklo_ps(p.z, n.x);                       // z0 u0 z1 u1
  const __m256 d = _mm256_unpackhi_ps(p.z, n.x);                       // z2 u2 z3 u3
  const __m256 t0 = _mm256_shuffle_ps(a, c, _MM_SHUFFLE(1, 0, 1, 0));  // vertex 0: x y z nx
  const __m256 t1 = _mm256_shuffle_ps(a, c, _MM_SHUFFLE(3, 2, 3, 2));  // vertex 1
  const __m256 t2 = _mm256_shuffle_ps(b, d, _MM_SHUFFLE(1, 0, 1, 0));  // vertex 2
  const __m256 t3 = _mm256_shuffle_ps(b, d, _MM_SHUFFLE(3, 2, 3, 2));  // vertex 3
  const __m256 u0 = _mm256_unpacklo_ps(n.y, n.z);                      // ny0 nz0 ny1 nz1
  const __m256 u1 = _mm256_unpackhi_ps(n.y, n.z);                      // ny2 nz2 ny3 nz3
  const __m256 r0 = t0;
  const __m256 r1 = _mm256_shuffle_ps(u0, t1, _MM_SHUFFLE(1, 0, 1, 0));  // ny0 nz0 x1 y1
  const __m256 r2 = _mm256_shuffle_ps(t1, u0, _MM_SHUFFLE(3, 2, 3, 2));  // z1 nx1 ny1 nz1
  const __m256 r3 = t2;
  const __m256 r4 = _mm256_shuffle_ps(u1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 r5 = _mm256_shuffle_ps(t3, u1, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 o[6] = {
      _mm256_permute2f128_ps(r0, r1, 0x20), _mm256_permute2f128_ps(r2, r3, 0x20),
      _mm256_permute2f128_ps(r4, r5, 0x20), _mm256_permute2f128_ps(r0, r1, 0x31),
      _mm256_permute2f128_ps(r2, r3, 0x31), _mm256_permute2f128_ps(r4, r5, 0x31),
  };
  for (int i = 0; i < 6; ++i) {
    if constexpr (kStream) {
      _mm256_stream_ps(out + 8 * i, o[i]);
    } else {
      _mm256_storeu_ps(out + 8 * i, o[i]);
    }
  }
}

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
      for (int l = 0; l < 8; ++l) {
        if (plain_lanes & (1 << l)) continue;
        // The lane's foot frame once more, in the same operations as the vectors above, so
        // that nothing of the frame stays live in registers for this rare path.
        float frame[9];
        for (int f = 0; f < 9; ++f) frame[f] = blocks[kFootPt + 8 * f + l];
        for (uint32_t i = 0; i < k; ++i) {
          for (int part = 0; part < 3; ++part) {
            const float weight = blocks[kWeights + 24 * i + 8 * part + l];
            for (int x = 0; x < 3; ++x) frame[3 * part + x] += weight * cvs[3 * i + x];
          }
        }
        const float tangent_u[3] = {blocks[kTangentU + l], blocks[kTangentU + 8 + l],
                                    blocks[kTangentU + 16 + l]};
        const float tangent_v[3] = {blocks[kTangentV + l], blocks[kTangentV + 8 + l],
                                    blocks[kTangentV + 16 + l]};
        evaluate_vertex_by_rule(blocks[kDisplacement + l], tangent_u, tangent_v, frame, frame + 3,
                                frame + 6, out + 6 * l);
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
