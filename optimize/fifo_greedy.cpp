#include "optimize/fifo_greedy.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

std::vector<uint32_t> fifo_greedy_order(const std::vector<uint32_t>& list, uint32_t vertex_count,
                                        uint32_t cache_size, float valence_weight) {
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
  const size_t triangles = list.size() / 3;
  std::vector<uint32_t> out;
  out.reserve(triangles * 3);
  if (triangles == 0) return out;

  std::vector<uint32_t> first(size_t{vertex_count} + 1, 0);
  for (size_t i = 0; i < triangles * 3; ++i) {
    assert(list[i] < vertex_count && "index outside the vertices");
    ++first[list[i] + 1];
  }
  for (uint32_t v = 0; v < vertex_count; ++v) first[v + 1] += first[v];
  std::vector<uint32_t> tris_of(first.back());
  {
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (size_t t = 0; t < triangles; ++t) {
      for (int c = 0; c < 3; ++c) tris_of[fill[list[3 * t + c]]++] = static_cast<uint32_t>(t);
    }
  }
  std::vector<uint32_t> live(vertex_count);
  for (uint32_t v = 0; v < vertex_count; ++v) live[v] = first[v + 1] - first[v];

  std::vector<uint8_t> emitted(triangles, 0);
  // Each vertex's list shrinks as its triangles go: an emitted entry met on a walk is
  // swapped out for the list's last one.
  std::vector<uint32_t> end(first.begin() + 1, first.end());
  auto for_live = [&](uint32_t v, auto&& f) {
    for (uint32_t j = first[v]; j < end[v];) {
      const uint32_t s = tris_of[j];
      if (emitted[s]) {
        tris_of[j] = tris_of[--end[v]];
        continue;
      }
      f(s);
      ++j;
    }
  };
  std::vector<uint64_t> stamp(vertex_count, kNever);
  std::vector<uint32_t> fifo(std::max<uint32_t>(cache_size, 1), kNone);
  uint64_t misses = 0;
  auto cached = [&](uint32_t v) { return stamp[v] != kNever && misses - stamp[v] <= cache_size; };
  std::vector<uint32_t> freed;
  auto emit = [&](uint32_t t) {
    emitted[t] = 1;
    const uint32_t* c = &list[3 * t];
    // The corner rotation (the winding stays) with the most cached corners before the first
    // miss, so that a miss cannot push out a corner still to come.
    int start = 0, leading = -1;
    for (int r = 0; r < 3; ++r) {
      int k = 0;
      while (k < 3 && cached(c[(r + k) % 3])) ++k;
      if (k > leading) leading = k, start = r;
    }
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = c[(start + k) % 3];
      out.push_back(v);
      if (!cached(v)) {
        stamp[v] = misses;
        fifo[misses % fifo.size()] = v;
        ++misses;
      }
      --live[v];
    }
    for (int k = 0; k < 3; ++k) {
      for_live(c[k], [&](uint32_t s) {
        const uint32_t* d = &list[3 * s];
        if (cached(d[0]) && cached(d[1]) && cached(d[2])) freed.push_back(s);
      });
    }
  };

  // A corner's worth: a miss costs one; a vertex with few triangles left is worth finishing,
  // since its slot then serves others (the weight trades the two).
  float boost[16];
  for (int l = 0; l < 16; ++l)
    boost[l] = valence_weight / std::sqrt(static_cast<float>(std::max(l, 1)));
  auto corner_score = [&](uint32_t v) {
    const uint32_t l = live[v];
    const float b = l < 16 ? boost[l] : valence_weight / std::sqrt(static_cast<float>(l));
    return (cached(v) ? 0.0f : -1.0f) + b;
  };

  size_t restart = 0;
  for (;;) {
    while (!freed.empty()) {
      const uint32_t s = freed.back();
      freed.pop_back();
      if (!emitted[s]) emit(s);
    }
    uint32_t next = kNone;
    float best = -std::numeric_limits<float>::infinity();
    const uint64_t oldest = misses > cache_size ? misses - cache_size : 0;
    for (uint64_t m = oldest; m < misses; ++m) {
      const uint32_t v = fifo[m % fifo.size()];
      if (v == kNone || live[v] == 0 || !cached(v)) continue;
      for_live(v, [&](uint32_t s) {
        const uint32_t* d = &list[3 * s];
        const float score = corner_score(d[0]) + corner_score(d[1]) + corner_score(d[2]);
        if (score > best) best = score, next = s;
      });
    }
    if (next == kNone) {
      while (restart < triangles && emitted[restart]) ++restart;
      if (restart == triangles) break;
      next = static_cast<uint32_t>(restart);
    }
    emit(next);
  }
  return out;
}
