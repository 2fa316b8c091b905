#include "optimize/band_order.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "optimize/fifo_walk.h"

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

}  // namespace

BandOrder::BandOrder(const std::vector<uint32_t>& list, uint32_t vertex_count)
    : list_(list), vertex_count_(vertex_count) {
  const size_t triangles = list.size() / 3;
  first_.assign(size_t{vertex_count} + 1, 0);
  for (size_t i = 0; i < triangles * 3; ++i) {
    assert(list[i] < vertex_count && "index outside the vertices");
    ++first_[list[i] + 1];
  }
  for (uint32_t v = 0; v < vertex_count; ++v) first_[v + 1] += first_[v];
  tris_of_.resize(first_.back());
  std::vector<uint32_t> fill(first_.begin(), first_.end() - 1);
  for (size_t t = 0; t < triangles; ++t) {
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = list[3 * t + c];
      // A triangle that repeats a corner is listed once per vertex.
      if (c > 0 && list[3 * t] == v) continue;
      if (c > 1 && list[3 * t + 1] == v) continue;
      tris_of_[fill[v]++] = static_cast<uint32_t>(t);
    }
  }
  for (uint32_t v = 0; v < vertex_count; ++v) {
    // Close the gaps left by repeated corners by marking them.
    for (uint32_t k = fill[v]; k < first_[v + 1]; ++k) tris_of_[k] = kNone;
  }

  // Breadth-first levels, twice per piece: the second search starts from the vertex the
  // first one reached last, which lies far out on the piece.
  level_.assign(vertex_count, kNone);
  std::vector<uint32_t> queue;
  queue.reserve(vertex_count);
  std::vector<uint32_t> scratch(vertex_count, kNone);
  uint32_t base = 0;
  auto search = [&](uint32_t seed, std::vector<uint32_t>& levels, uint32_t offset) {
    queue.clear();
    queue.push_back(seed);
    levels[seed] = offset;
    uint32_t top = offset;
    for (size_t head = 0; head < queue.size(); ++head) {
      const uint32_t v = queue[head];
      for (uint32_t k = first_[v]; k < first_[v + 1]; ++k) {
        const uint32_t t = tris_of_[k];
        if (t == kNone) continue;
        for (int c = 0; c < 3; ++c) {
          const uint32_t w = list_[3 * t + c];
          if (levels[w] != kNone) continue;
          levels[w] = levels[v] + 1;
          top = std::max(top, levels[w]);
          queue.push_back(w);
        }
      }
    }
    return top;
  };
  for (uint32_t v = 0; v < vertex_count; ++v) {
    if (level_[v] != kNone || first_[v] == first_[v + 1]) continue;
    search(v, scratch, 0);
    const uint32_t far = queue.back();
    const uint32_t top = search(far, level_, base);
    base = top + 1;
  }
}

std::vector<uint32_t> BandOrder::order(uint32_t cache_size, uint32_t levels,
                                       ReorderWork* work) const {
  const size_t triangles = list_.size() / 3;
  std::vector<uint32_t> out;
  out.reserve(triangles * 3);
  if (triangles == 0) return out;
  const uint32_t* corners = list_.data();

  std::vector<uint32_t> band(triangles);
  uint32_t bands = 0;
  for (size_t t = 0; t < triangles; ++t) {
    const uint32_t* c = &corners[3 * t];
    band[t] = levels == 0 ? 0 : std::min({level_[c[0]], level_[c[1]], level_[c[2]]}) / levels;
    bands = std::max(bands, band[t] + 1);
  }
  std::vector<uint32_t> band_first(size_t{bands} + 1, 0);
  for (uint32_t b : band) ++band_first[b + 1];
  for (uint32_t b = 0; b < bands; ++b) band_first[b + 1] += band_first[b];
  std::vector<uint32_t> by_band(triangles);
  {
    std::vector<uint32_t> fill(band_first.begin(), band_first.end() - 1);
    for (size_t t = 0; t < triangles; ++t) by_band[fill[band[t]]++] = static_cast<uint32_t>(t);
  }

  // The walk's queue of free triangles emits a triangle whose corners are all cached as
  // soon as its last corner is loaded, in time bounded whatever the valences.
  FifoWalk cache(list_, vertex_count_, cache_size, work);
  auto emit = [&](uint32_t t, int rotation) {
    cache.emit(t, rotation, out);
    cache.drain(out);
  };

  // Within a band the vertices are numbered by a breadth-first walk along it, so that the
  // walk's front is a cross-section of the band. A band that closes into a ring would be
  // walked from both sides at once; cutting a ball of `levels` steps around the start
  // off first leaves an open arc that one walk from its end covers.
  std::vector<uint32_t> pos(vertex_count_, kNone), dist(vertex_count_, kNone);
  std::vector<uint32_t> visit_band(vertex_count_, kNone), place_band(vertex_count_, kNone);
  std::vector<uint32_t> queue, walk;
  std::vector<std::pair<uint64_t, uint32_t>> keyed;
  const uint32_t radius = std::max<uint32_t>(levels, 1);
  for (uint32_t b = 0; b < bands; ++b) {
    auto for_neighbours = [&](uint32_t v, auto&& f) {
      for (uint32_t j = first_[v]; j < first_[v + 1]; ++j) {
        const uint32_t t = tris_of_[j];
        if (t == kNone || band[t] != b) continue;
        for (int k = 0; k < 3; ++k) f(corners[3 * t + k]);
      }
    };
    // First walk: distances from a start vertex, piece by piece.
    walk.clear();
    for (uint32_t j = band_first[b]; j < band_first[b + 1]; ++j) {
      for (int k = 0; k < 3; ++k) {
        const uint32_t root = corners[3 * by_band[j] + k];
        if (visit_band[root] == b) continue;
        visit_band[root] = b;
        dist[root] = 0;
        const size_t begin = walk.size();
        walk.push_back(root);
        for (size_t head = begin; head < walk.size(); ++head) {
          const uint32_t v = walk[head];
          for_neighbours(v, [&](uint32_t w) {
            if (visit_band[w] == b) return;
            visit_band[w] = b;
            dist[w] = dist[v] + 1;
            walk.push_back(w);
          });
        }
      }
    }
    // Numbering: the ball around each start, then each remaining piece walked from the
    // vertex nearest the ball.
    uint32_t next = 0;
    for (uint32_t v : walk) {
      if (dist[v] <= radius) place_band[v] = b, pos[v] = next++;
    }
    for (uint32_t root : walk) {
      if (place_band[root] == b) continue;
      place_band[root] = b;
      pos[root] = next++;
      queue.assign(1, root);
      for (size_t head = 0; head < queue.size(); ++head) {
        for_neighbours(queue[head], [&](uint32_t w) {
          if (place_band[w] == b) return;
          place_band[w] = b;
          pos[w] = next++;
          queue.push_back(w);
        });
      }
    }
    // Each triangle when its last corner is reached, its corners turned so that this
    // corner comes last.
    keyed.clear();
    for (uint32_t j = band_first[b]; j < band_first[b + 1]; ++j) {
      const uint32_t t = by_band[j];
      if (cache.emitted(t)) continue;
      const uint32_t* c = &corners[3 * t];
      uint32_t p[3] = {pos[c[0]], pos[c[1]], pos[c[2]]};
      std::sort(p, p + 3);
      keyed.emplace_back((uint64_t{p[2]} << 40) | (uint64_t{p[1]} << 20) | std::min(p[0], 0xFFFFFu),
                         t);
    }
    std::sort(keyed.begin(), keyed.end());
    for (const auto& [key, t] : keyed) {
      if (cache.emitted(t)) continue;
      const uint32_t* c = &corners[3 * t];
      int last = 0;
      for (int k = 1; k < 3; ++k) {
        if (pos[c[k]] > pos[c[last]]) last = k;
      }
      emit(t, (last + 1) % 3);
    }
  }
  return out;
}
