#pragma once

#include <cstdint>

#include "tools/subdiv/cage_mesh.h"

// Simplifies mesh in place to about target_faces triangles with meshoptimizer's
// edge-collapse simplifier (polygons are split into triangle fans first), which keeps the
// topology, so it may stop above the target. A mesh of no more triangles is only
// triangulated. Returns the number of faces of the result.
uint32_t simplify_cage(CageMesh& mesh, uint32_t target_faces);

// Splits every polygon of mesh into a fan of triangles around its first corner.
void triangulate_fans(CageMesh& mesh);
