#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/two_scale_mesh.h"
#include "tools/subdiv/cage_mesh.h"

enum class SubdivisionScheme { kAuto, kCatmark, kLoop };

struct SubdivisionOptions {
  SubdivisionScheme scheme = SubdivisionScheme::kAuto;  // auto: Loop for all-triangle cages
  int levels = 2;                                       // uniform refinement levels, >= 1
  // A fine vertex with more coefficients than this is refused.
  uint32_t max_coefficients = 1024;
  // Refinements estimated to give more fine vertices than this are refused before they start.
  uint64_t max_fine_vertices = uint64_t{1} << 23;
};

// The refined cage as two-scale fine vertices and triangles.
struct FineMesh {
  SubdivisionScheme scheme = SubdivisionScheme::kAuto;  // the one used
  std::vector<FineScaleVertex> vertices;
  std::vector<Triangle> triangles;
};

// Refines cage uniformly options.levels times with OpenSubdiv and gives each vertex of the
// last level its exact limit stencil on the cage points: w_pt the limit position, w_du and
// w_dv the two limit tangents (OpenSubdiv's masks). Displacement 0, tangents (0, 1, 0) and
// (0, 0, 1). Fine vertex j is vertex j of the last level; quads are split into two
// triangles. Runs on `threads` threads (0: one per core). On failure returns false and sets
// error to a one-line reason (topology OpenSubdiv refuses, sizes over the caps).
bool subdivide_cage(const CageMesh& cage, const SubdivisionOptions& options, unsigned threads,
                    FineMesh& fine, std::string& error);

const char* scheme_name(SubdivisionScheme scheme);
