#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Stripe orders for meshes that are regular grids: where every interior vertex has six
// triangles the mesh is a triangular lattice (a quad grid split along one diagonal is
// one). Its vertices are laid out in rows along one lattice direction, and the triangles
// are walked in stripes of a few rows, column by column, which a small first-in-first-out
// cache follows almost without reloads.
class GridStripes {
 public:
  // list: three indices per triangle, all below vertex_count; kept by reference.
  GridStripes(const std::vector<uint32_t>& list, uint32_t vertex_count);

  // True when nearly every vertex has six triangles, so that stripes are worth trying.
  bool is_grid() const { return is_grid_; }

  // The triangles (three indices each) in stripes of at most max_rows rows along lattice
  // direction `direction` (0 to 2), rows stacked along the next (`across` = 0) or the one
  // after (`across` = 1), walked with a straight or a slanted front; triangles off the
  // lattice follow in input order.
  std::vector<uint32_t> order(int direction, int across, bool slanted, uint32_t max_rows) const;

 private:
  const std::vector<uint32_t>& list_;
  uint32_t vertex_count_;
  std::vector<std::array<uint32_t, 6>> ring_;  // counter-clockwise neighbours of regular vertices
  std::vector<bool> regular_;
  bool is_grid_ = false;
};
