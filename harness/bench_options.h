#pragma once

#include <string>
#include <vector>

// A k of the matrix that animates every control vertex of the model ("all" on the command
// line, in the table and in the results files).
inline constexpr int kAllControlVertices = -1;

// "all" for kAllControlVertices, else k in decimal.
inline std::string k_label(int k) { return k == kAllControlVertices ? "all" : std::to_string(k); }

// What the benchmark measures: the matrix of renderers and numbers of animated control
// vertices, and how each cell is measured.
struct BenchOptions {
  std::vector<char> renderers;  // empty: every registered renderer
  std::vector<int> k_values{0, 1, 4,
                            8};  // animated control vertices per cell, or kAllControlVertices
  int warmup_frames = 10;        // a few frames settle caches and first-use costs
  double seconds = 2.0;          // measured time per cell
  std::string results_file;      // .csv or .json; empty writes no file
};
