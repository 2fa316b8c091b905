#include "optimize/visit_statistics.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <limits>

VisitStatistics::VisitStatistics(const uint32_t* indices_in, uint32_t n_triangles_in,
                                 uint32_t n_vertices_in, uint32_t cache_size)
    : indices(indices_in),
      n_triangles(n_triangles_in),
      n_vertices(n_vertices_in),
      cache(cache_size, -1) {}

void VisitStatistics::visit(uint32_t v) {
  const int32_t key = static_cast<int32_t>(v);
  if (std::find(cache.begin(), cache.end(), key) != cache.end()) return;
  if (!cache.empty()) {
    std::copy_backward(cache.begin(), cache.end() - 1, cache.end());
    cache.front() = key;
  }
  ++visits[v];
}

uint32_t VisitStatistics::count_visits() {
  assert((indices != nullptr || n_triangles == 0) && "faces to replay");
  std::fill(cache.begin(), cache.end(), -1);
  visits.assign(n_vertices, 0);
  const size_t index_count = size_t{3} * n_triangles;
  for (size_t i = 0; i < index_count; ++i) {
    assert(indices[i] < n_vertices && "face index outside the fine vertices");
    visit(indices[i]);
  }
  uint32_t total = 0;
  for (uint32_t count : visits) total += count;
  // A model without vertices has no visits; report an average of 0 rather than 0/0.
  const double average = n_vertices == 0 ? 0.0 : double(total) / double(n_vertices);
  std::printf(
      "Model consists of %u vertices which are visited (= uncached computation) %u times.\n"
      "Average %f visits per vertex. Rendering %u triangles. Cache size %u.\n",
      n_vertices, total, average, n_triangles, static_cast<uint32_t>(cache.size()));
  return total;
}

uint64_t count_fifo_misses(const uint32_t* indices, size_t index_count, uint32_t vertex_count,
                           uint32_t cache_size) {
  // A vertex is cached exactly while at most cache_size - 1 misses followed its own
  // miss, so one miss stamp per vertex replaces the slot scan.
  constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
  std::vector<uint64_t> stamp(vertex_count, kNever);
  uint64_t misses = 0;
  for (size_t i = 0; i < index_count; ++i) {
    const uint32_t v = indices[i];
    assert(v < vertex_count && "index outside the vertices");
    if (stamp[v] != kNever && misses - stamp[v] <= cache_size) continue;
    stamp[v] = misses++;
  }
  return misses;
}
