#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Follows the strip order of Castano's "Optimal grid rendering" (2009), without its priming.
// Stripe orders for regular grids (triangular lattices, where every interior vertex has six
// triangles, as a quad grid split along one diagonal): vertices in rows along one lattice
// direction, triangles in stripes of a few rows, column by column, as a small FIFO cache likes.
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
  // The layout of one row direction: where each triangle lies among the rows.
  struct Cell {
    int32_t top;  // its first row, from the first row of the grid
    int32_t pos;  // position along the row of its last corner
    int32_t row;  // row of its last corner, from the first row
    uint32_t t;
    uint8_t last;  // which corner is the last one
  };
  struct Layout {
    bool ready = false;
    int direction = 0, across = 0;
    int64_t row_min = 0, cells = 1;
    std::vector<Cell> cell;
    std::vector<uint32_t> off_lattice;
  };
  struct Placement;
  const Layout& layout(int direction, int across) const;
  // A step in ring direction d from regular vertex v whose direction 0 sits at ring
  // position o; returns the neighbour and, when it is regular, its own orientation.
  uint32_t step(uint32_t v, int o, int d, int& o_out) const;
  // Every vertex reachable from the regular vertex seed, placed in rows along direction.
  Placement place_vertices(uint32_t seed, int direction, int across) const;
  // The cells of lay's triangles from the placement; the others go off the lattice.
  void make_cells(const Placement& at, Layout& lay) const;

  const std::vector<uint32_t>& list_;
  uint32_t vertex_count_;
  std::vector<std::array<uint32_t, 6>> ring_;  // counter-clockwise neighbours of regular vertices
  std::vector<bool> regular_;
  bool is_grid_ = false;
  mutable Layout layout_;  // the last layout made, reused while the direction stays
};
