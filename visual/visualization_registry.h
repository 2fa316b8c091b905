#pragma once

#include <map>

#include "visual/visualization.h"

using VisualizationRegistry = std::map<char, VisualizationFactory>;

// The registry of renderer factories by key, created on first use so that registrations
// from static initialisers find it whatever the order of static construction.
VisualizationRegistry& visualization_registry();

// Sets the entry for key (a later registration replaces an earlier one). Returns true so
// that a renderer's source file can register from a static initialiser:
//   static const bool registered = register_visualization('1', &make_vbo_visualization);
bool register_visualization(char key, VisualizationFactory factory);
