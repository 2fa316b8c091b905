#pragma once

#include <cstdint>
#include <vector>

#include "optimize/primitive_group.h"
#include "optimize/reorder_work.h"

class GridStripes;

// Original: the best of several candidate orders by exact simulation, then a local search,
// for a simulated first-in-first-out post-transform cache; returns triangle lists and strips.
// Every input triangle appears exactly once, with its winding (its corners possibly rotated),
// and the result never simulates worse than the input order.
class TriangleStripper {
 public:
  // indices: three vertex indices per triangle (a trailing partial triangle is ignored);
  // not owned, it must stay alive and unchanged until strip() returns.
  explicit TriangleStripper(const std::vector<uint32_t>& indices);

  // Slots of the simulated cache (default 10). 0 makes every access a miss.
  void set_cache_size(uint32_t size) { cache_size_ = size; }
  // Off: a hit leaves the cache unchanged (plain FIFO). On: a hit also makes the vertex
  // the newest entry (an LRU cache). Default on.
  void set_push_cache_hits(bool push) { push_cache_hits_ = push; }
  // Where the reordering adds up its work (for tests); none by default. Not owned.
  void set_work(ReorderWork* work) { work_ = work; }

  // Appends the primitive groups (types 4 and 5) of the reordered triangles to groups.
  void strip(std::vector<PrimitiveGroup>& groups) const;

  // The reordered triangles as a plain list (three indices each), before strip encoding.
  std::vector<uint32_t> reorder() const;

 private:
  class Best;
  // The candidate orders, each scored into best.
  void add_library_fifo_orders(const std::vector<uint32_t>& input, uint32_t vertex_count,
                               bool large, Best& best) const;
  void add_grid_stripes(const GridStripes& grid, bool large, Best& best) const;
  void add_library_lru_order(const std::vector<uint32_t>& input, uint32_t vertex_count,
                             bool skip_on_grid, Best& best) const;
  void add_own_walks(const std::vector<uint32_t>& input, uint32_t vertex_count, bool large,
                     bool is_grid, Best& best) const;
  // reorder() for vertex numbers below vertex_count.
  std::vector<uint32_t> reorder_dense(std::vector<uint32_t> input, uint32_t vertex_count) const;
  uint64_t simulated_misses(const std::vector<uint32_t>& list) const;
  void encode_strips(const std::vector<uint32_t>& list, std::vector<PrimitiveGroup>& groups) const;

  const std::vector<uint32_t>& indices_;
  uint32_t cache_size_ = 10;
  bool push_cache_hits_ = true;
  ReorderWork* work_ = nullptr;
};
