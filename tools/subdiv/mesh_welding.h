#pragma once

#include "tools/subdiv/cage_mesh.h"

// Merges points with bit-identical coordinates (importers split a vertex per face or per
// normal), removes repeated corners from each face (and faces left with fewer than three),
// and drops points no face uses. Keeps the order of first appearance of points and faces.
void weld_mesh(CageMesh& mesh);
