#pragma once

#include <cstdint>
#include <vector>

#include "tools/subdiv/cage_subdivision.h"

// Displacements for the fine vertices whose rays missed, from their neighbours, so that they
// follow the displaced surface instead of sticking out of it.

// Gives each fine vertex whose known flag is 0 the displacement that puts it, along its unit
// normal, level with the mean displaced position of its known neighbours across the fine
// triangles, and their mean tangent tilts: one ring per pass (each pass reads only the
// earlier ones). foot and normal hold every vertex's foot point and unit frame normal.
// Vertices with no known vertex within max_passes rings keep theirs. Sets the flag of every
// vertex filled; returns how many were filled.
uint64_t fill_from_neighbours(FineMesh& fine, const std::vector<Vec3f>& foot,
                              const std::vector<Vec3f>& normal, std::vector<uint8_t>& known,
                              int max_passes);
