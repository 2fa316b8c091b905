#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/two_scale_mesh.h"
#include "tools/subdiv/cage_mesh.h"

// Uniform refinement of a cage into two-scale fine vertices with exact limit stencils, and
// the bounds that refuse a refinement before it is done.
enum class SubdivisionScheme { kAuto, kCatmark, kLoop };

struct SubdivisionOptions {
  SubdivisionScheme scheme = SubdivisionScheme::kAuto;  // auto: Loop for all-triangle cages
  int levels = 2;                                       // uniform refinement levels, >= 1
  // A fine vertex with more coefficients than this is refused.
  uint32_t max_coefficients = 1024;
  // Refinements estimated to give more fine vertices than this are refused before they start.
  uint64_t max_fine_vertices = uint64_t{1} << 23;
  // Refinements whose memory estimate (refiner, then stencils) is over this are refused.
  uint64_t max_memory = UINT64_MAX;
};

// What a refinement will cost, worked out from the cage's face sizes and valences alone.
struct RefinementEstimate {
  uint64_t fine_vertices = 0;
  uint64_t coefficients = 0;       // all fine vertices' coefficients, an upper bound
  uint32_t most_coefficients = 0;  // a bound on one fine vertex's
  uint64_t refiner_bytes = 0;      // memory of the refined topology
  uint64_t stencil_bytes = 0;      // memory of the stencils and the fine vertices
};

// Bounds the refinement of cage before it is done: a fine vertex's limit stencil names only
// cage points of the faces around the corners of the cage face it lies in, so an n-gon costs
// at least n per fine vertex. False with a one-line reason naming the face or vertex when a
// fine vertex would need more than options.max_coefficients, or when the fine vertices would
// be more than options.max_fine_vertices; loop selects the scheme's counts. The work of the
// stencils grows with their coefficients, so the cap and the memory budget bound it too.
bool estimate_refinement(const CageMesh& cage, bool loop, const SubdivisionOptions& options,
                         RefinementEstimate& estimate, std::string& error);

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
// error to a one-line reason (topology OpenSubdiv refuses, sizes over the caps, estimates
// over the memory budget: all refused before the work starts).
bool subdivide_cage(const CageMesh& cage, const SubdivisionOptions& options, unsigned threads,
                    FineMesh& fine, std::string& error);

const char* scheme_name(SubdivisionScheme scheme);
