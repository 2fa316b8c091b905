#pragma once

#include <cstdint>
#include <vector>

#include "optimize/reorder_work.h"

class FifoWalk;

// Original: a greedy walk held to bands of breadth-first levels, giving candidate orders for
// a first-in-first-out cache whose hits do not refresh an entry. The walk finishes one band
// before the next, so its front stays about a band wide, as a stripe order does on a grid.
class BandOrder {
 public:
  // list: three indices per triangle, all below vertex_count; kept by reference.
  BandOrder(const std::vector<uint32_t>& list, uint32_t vertex_count);

  // The triangles (three indices each) in walk order for a cache of cache_size slots. The
  // mesh is cut into bands of `levels` consecutive breadth-first levels from a far vertex of
  // each connected piece (levels = 0 walks without bands); triangles whose corners are all
  // cached are emitted at once, whatever their band. work, when given, receives the work.
  std::vector<uint32_t> order(uint32_t cache_size, uint32_t levels,
                              ReorderWork* work = nullptr) const;

 private:
  struct Bands;
  struct Scratch;
  Bands make_bands(uint32_t levels) const;
  void number_band(uint32_t b, const Bands& bands, uint32_t radius, Scratch& s) const;
  void emit_band(uint32_t b, const Bands& bands, Scratch& s, FifoWalk& cache,
                 std::vector<uint32_t>& out) const;

  const std::vector<uint32_t>& list_;
  uint32_t vertex_count_;
  std::vector<uint32_t> first_;  // triangles of vertex v: tris_of_[first_[v] .. first_[v+1])
  std::vector<uint32_t> tris_of_;
  std::vector<uint32_t> level_;  // breadth-first level of each vertex, pieces one after another
};
