#pragma once

// The slice loop shared by the AVX2 full-stencil evaluators: eight vertices' sums from their
// rows, then their outputs. Include only from units compiled with AVX2 code generation
// (internal linkage, as avx2_lanes.h).

#include <immintrin.h>

#include <cfloat>
#include <cstdint>

#include "model/avx2_lanes.h"

namespace {

// acc + w * p per component, multiply and add rounded apart as in the rule.
inline V3 add_weighted(V3 acc, __m256 w, V3 p) {
  return {add(acc.x, mul(w, p.x)), add(acc.y, mul(w, p.y)), add(acc.z, mul(w, p.z))};
}

// The eight control vertices a row names, one index per lane, from the positions padded to
// 4 floats (which stay in the cache): eight 16-byte loads transposed into x, y, z vectors,
// which costs fewer cycles than three hardware gathers.
template <typename Index>
inline V3 load_lanes(const float* cvs4, const Index* row) {
  auto at = [&](int l) { return _mm_loadu_ps(cvs4 + 4 * size_t(uint32_t(row[l]))); };
  const __m256 r0 = _mm256_insertf128_ps(_mm256_castps128_ps256(at(0)), at(4), 1);
  const __m256 r1 = _mm256_insertf128_ps(_mm256_castps128_ps256(at(1)), at(5), 1);
  const __m256 r2 = _mm256_insertf128_ps(_mm256_castps128_ps256(at(2)), at(6), 1);
  const __m256 r3 = _mm256_insertf128_ps(_mm256_castps128_ps256(at(3)), at(7), 1);
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1);  // x0 x1 y0 y1 | x4 x5 y4 y5
  const __m256 t1 = _mm256_unpackhi_ps(r0, r1);  // z0 z1 w0 w1 | z4 z5 w4 w5
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3);  // x2 x3 y2 y3 | x6 x7 y6 y7
  const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
  return {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
          _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
          _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0))};
}

// One slice's three sums, lane by lane.
struct SliceSums {
  V3 pt, du, dv;
};

// Adds rows rows of 24 weights from w (w_pt, w_du, w_dv of 8 lanes each) to sums, row r's
// control vertices given by cvs_of(r). Padding rows add 0 x (a finite position) to a sum
// that started at +0, which leaves it unchanged, so they need no mask: a sum from +0 can be
// +0 but never -0.
template <typename CvsOf>
inline void add_rows(SliceSums& s, const float* w, uint32_t rows, CvsOf cvs_of) {
  for (uint32_t r = 0; r < rows; ++r, w += 24) {
    const V3 p = cvs_of(r);
    s.pt = add_weighted(s.pt, ld(w), p);
    s.du = add_weighted(s.du, ld(w + 8), p);
    s.dv = add_weighted(s.dv, ld(w + 16), p);
  }
}

template <bool kStream>
inline void put(float* p, __m256 v) {
  if constexpr (kStream) {
    _mm256_stream_ps(p, v);
  } else {
    _mm256_storeu_ps(p, v);
  }
}

// Nine vectors of eight lanes (pt, du, dv by component) as eight records of 9 floats.
template <bool kStream>
inline void store_frames(float* out, V3 pt, V3 du, V3 dv) {
  alignas(32) float soa[9][8];
  const __m256 v[9] = {pt.x, pt.y, pt.z, du.x, du.y, du.z, dv.x, dv.y, dv.z};
  for (int c = 0; c < 9; ++c) _mm256_store_ps(soa[c], v[c]);
  alignas(32) float aos[9 * 8];
  for (uint32_t l = 0; l < 8; ++l) {
    for (int c = 0; c < 9; ++c) aos[9 * l + c] = soa[c][l];
  }
  for (int i = 0; i < 9; ++i) put<kStream>(out + 8 * i, _mm256_load_ps(aos + 8 * i));
}

// Applies the rule to the slice's sums with its 56 per-vertex fields and stores 8 positions
// and normals at out (48 floats). Returns true when every lane's frame had a plain float
// normal; else the lanes without one must be redone by the rule's fallback.
template <bool kStream>
inline bool store_rule(float* out, const float* fields, V3 pt, V3 du, V3 dv) {
  const V3 c = cross3(du, dv);
  const __m256 len2 = add(add(mul(c.x, c.x), mul(c.y, c.y)), mul(c.z, c.z));
  const int plain_lanes =
      _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(len2, _mm256_set1_ps(FLT_MIN), _CMP_GE_OQ),
                                       _mm256_cmp_ps(len2, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ)));
  const V3 n = scale(_mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_sqrt_ps(len2)), c);
  const V3 tu = ld3(fields + 8);
  const V3 tv = ld3(fields + 32);
  const V3 tan_u = add3(add3(scale(tu.x, n), scale(tu.y, du)), scale(tu.z, dv));
  const V3 tan_v = add3(add3(scale(tv.x, n), scale(tv.y, du)), scale(tv.z, dv));
  store_interleaved<kStream>(out, add3(pt, scale(ld(fields), n)), cross3(tan_u, tan_v));
  return plain_lanes == 0xFF;
}

template <bool kStream, typename SumSlice>
void run_slices(uint32_t first, uint32_t last, bool frame_only, const float* vertex_fields,
                float* out, void (*redo)(void*, uint32_t), void* context, SumSlice sum_slice) {
  const uint32_t out_floats = frame_only ? 9 : 6;
  for (uint32_t b = first; b < last; ++b) {
    const V3 zero{_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    SliceSums s{zero, zero, zero};
    sum_slice(b, s);
    float* o = out + size_t{b} * 8 * out_floats;
    if (frame_only) {
      store_frames<kStream>(o, s.pt, s.du, s.dv);
      continue;
    }
    if (!store_rule<kStream>(o, vertex_fields + size_t{b} * 56, s.pt, s.du, s.dv)) [[unlikely]] {
      if constexpr (kStream) _mm_sfence();
      redo(context, b);
    }
  }
  if constexpr (kStream) _mm_sfence();
}

// The full slices [first, last) into out (vertex 0's output; 6 or 9 floats per vertex as
// frame_only says): sum_slice(b, sums) adds up slice b's rows into sums (zero on entry),
// then the outputs are stored, streaming when out is 32-byte aligned. redo(context, b) is
// called for every slice with a lane whose frame has no plain float normal, after that
// slice's stores are complete.
template <typename SumSlice>
inline void evaluate_full_slices(uint32_t first, uint32_t last, bool frame_only,
                                 const float* vertex_fields, float* out,
                                 void (*redo)(void*, uint32_t), void* context, SumSlice sum_slice) {
  // Every slice's output starts on a 32-byte boundary when vertex 0's does (8 vertices of 24
  // or 36 bytes), so streaming stores need only an aligned destination.
  if (reinterpret_cast<uintptr_t>(out) % 32 == 0) {
    run_slices<true>(first, last, frame_only, vertex_fields, out, redo, context, sum_slice);
  } else {
    run_slices<false>(first, last, frame_only, vertex_fields, out, redo, context, sum_slice);
  }
}

}  // namespace
