#pragma once

#include <string>

#include "tools/subdiv/cage_mesh.h"

// Reads every polygon of every mesh in a file that Assimp reads (OBJ, PLY, STL, 3DS, glTF,
// ...), placed by the scene's node transforms, then welds it (weld_mesh). Points, lines and
// meshes no node places are ignored. On failure returns false and sets error to one line starting
// with the path: unreadable file, no faces, or a coordinate that is not a finite float.
bool import_mesh(const std::string& path, CageMesh& mesh, std::string& error);
