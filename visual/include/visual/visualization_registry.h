#pragma once

#include <map>
#include <string>

#include "visual/visualization.h"

// The renderers by key, with what validation compares each with and how the benchmark
// divides it by a ceiling; renderer source files register themselves from static initialisers.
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

// What validation checks a renderer against: the CPU's drawing of what its technique
// draws. The default, for every renderer that declares nothing, is the full rule lit per
// vertex by the fixed GL lights.
struct ValidationReference {
  enum class Surface { kFullRule, kFootSurface };  // foot: position foot_pt, normal du x dv
  enum class Shading { kFixedLightsPerVertex, kLightMapPerFragment };
  Surface surface = Surface::kFullRule;
  Shading shading = Shading::kFixedLightsPerVertex;
  bool half_animated_weights = false;  // the animated control vertices' weights as 16-bit halves
  friend bool operator==(const ValidationReference&, const ValidationReference&) = default;
};

// Declares the reference of key (a later declaration replaces an earlier one); returns true
// for use from a static initialiser beside the renderer's registration.
bool declare_validation_reference(char key, const ValidationReference& reference);

// The declared reference of key, or the default.
ValidationReference validation_reference(char key);

// Where a renderer lights its vertices, so that the benchmark divides it by a ceiling with
// the same shading: the fixed pipeline (the default), or its own GLSL shader with the fixed
// pipeline's formula. A renderer shaded from the light map says so in its validation
// reference.
enum class VertexLighting { kFixedPipeline, kOwnShader };

// Declares how key lights its vertices; returns true for use from a static initialiser.
bool declare_vertex_lighting(char key, VertexLighting lighting);

// The declared lighting of key, or kFixedPipeline.
VertexLighting vertex_lighting(char key);
