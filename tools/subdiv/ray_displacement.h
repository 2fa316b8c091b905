#pragma once

#include <cstdint>
#include <string>

#include "tools/subdiv/cage_mesh.h"
#include "tools/subdiv/cage_subdivision.h"

// Displaces the fine vertices of a refined cage onto a dense mesh's surface by rays along
// the frame normal (Embree), with tangents tilted into the dense surface's tangent plane.
struct DisplacementReport {
  uint64_t hits = 0;     // fine vertices displaced onto the dense surface
  uint64_t closest = 0;  // rays missed: the nearest point of the dense surface within reach
  uint64_t filled = 0;   // no point within reach: filled from the neighbours
  uint64_t misses = 0;   // rays missed, no neighbour either: displacement 0, plain tangents
  double max_abs_displacement = 0.0;
  double reach = 0.0;  // the longest ray, in model units
};

// Moves each fine vertex onto the dense surface: a ray from its foot point (the cage's limit
// surface) along the unit frame normal and one against it, Embree finding the nearer hit
// within reach (reach_fraction of the dense mesh's bounding-box diagonal) whose normal faces
// the same side; the signed distance is the displacement. Where both rays miss, the
// nearest point of the dense surface within reach facing the same side (an Embree point
// query) gives it, measured along the normal. The dense surface's side is the one its faces
// wind to, made consistent across each connected part (most faces win), so an open surface
// is treated alike wherever it lies. The tangents become (s_u, 1, 0) and (s_v, 0, 1) on (n,
// foot_du, foot_dv), s = -(foot_d . N) / (n . N) for the dense surface's interpolated normal N, so
// T x U is normal to the dense surface, on the side of n: the tilt of the frame directions
// into the dense tangent plane, as a displacement gradient would give. Vertices with no
// point within reach take their neighbours' values (fill_from_neighbours). dense is
// triangulated and consistently wound in place. Returns false with error on an Embree failure.
bool displace_onto(const CageMesh& cage, CageMesh& dense, double reach_fraction, unsigned threads,
                   FineMesh& fine, DisplacementReport& report, std::string& error);
