#pragma once

#include <string>
#include <vector>

// What the benchmark measures: the matrix of renderers and numbers of animated control
// vertices, and how each cell is measured.
struct BenchOptions {
  std::vector<char> renderers;            // empty: every registered renderer
  std::vector<int> k_values{0, 1, 4, 8};  // animated control vertices per cell
  int warmup_frames = 10;                 // a few frames settle caches and first-use costs
  double seconds = 2.0;                   // measured time per cell
  std::string results_file;               // .csv or .json; empty writes no file
};
