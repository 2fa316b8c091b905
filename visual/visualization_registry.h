#pragma once

#include <map>
#include <string>

#include "visual/visualization.h"

using VisualizationRegistry = std::map<char, VisualizationFactory>;

// The registry of renderer factories by key, created on first use so that registrations
// from static initialisers find it whatever the order of static construction.
VisualizationRegistry& visualization_registry();

// Sets the entry for key (a later registration replaces an earlier one). Returns true so
// that a renderer's source file can register from a static initialiser:
//   static const bool registered = register_visualization('1', &make_vbo_visualization);
bool register_visualization(char key, VisualizationFactory factory);

// Sets the entry for key and the name of its technique ("CPU buffer"), shown with the key
// in the window title and the benchmark results.
bool register_visualization(char key, VisualizationFactory factory, const char* technique);

// "1 CPU buffer" for a key registered with a technique name, "1" for one without.
std::string visualization_label(char key);
