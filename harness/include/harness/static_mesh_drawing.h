#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <string>

#include "gl/glsl_program.h"
#include "gl/light_map.h"
#include "harness/paired_ceiling.h"
#include "visual/lit_vertex_buffer.h"
#include "visual/visualization.h"

class TwoScaleMesh;

// The benchmark's ceiling frame, the cheapest frame this GL draws of the mesh with the
// ceiling's shading (fixed lights, a GLSL vertex shader, or the light map): the fine mesh (or
// its foot surface) evaluated once into a static lit vertex buffer drawn as renderers 1, 4, 5
// and 7 draw theirs. Not registered: no key selects it.
class StaticMeshDrawing : public IVisualization {
 public:
  explicit StaticMeshDrawing(const TwoScaleMesh& mesh, const Ceiling& ceiling = {});
  ~StaticMeshDrawing() override;
  StaticMeshDrawing(const StaticMeshDrawing&) = delete;
  StaticMeshDrawing& operator=(const StaticMeshDrawing&) = delete;

  // Uploads the vertices and faces and sets up the shading; needs a current context. Fails
  // when the shading's program cannot be built.
  InitOutcome init() override;
  void render(int polygon_mode) override;
  void dump() override {}

 private:
  void restore_state();

  const TwoScaleMesh& mesh_;
  Ceiling ceiling_;
  LitVertexBuffer buffer_;
  GlslProgram program_;
  LightMap light_map_;
  bool state_set_ = false;
};
