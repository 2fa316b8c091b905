#pragma once

#include "model/two_scale_mesh.h"

// The three-vertex model of the file format's worked example, built by hand: control
// vertices (0, 0, 0), (1, 0, 0), (0, 1, 0); fine vertex k has foot_pt on control vertex k,
// foot_du = CV1 - CV0, foot_dv = CV2 - CV0, displacement 0.5 and tangents (0, 1, 0),
// (0, 0, 1); one triangle (0, 1, 2).
inline TwoScaleMesh worked_example_mesh() {
  TwoScaleMesh mesh;
  mesh.control_vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.modified.assign(3, false);
  for (int k = 0; k < 3; ++k) {
    FineScaleVertex v;
    v.displacement = 0.5f;
    v.tangent_u = {0, 1, 0};
    v.tangent_v = {0, 0, 1};
    v.coefficients = {{0, k == 0 ? 1.0f : 0.0f, -1, -1},
                      {1, k == 1 ? 1.0f : 0.0f, 1, 0},
                      {2, k == 2 ? 1.0f : 0.0f, 0, 1}};
    mesh.fine_vertices.push_back(v);
  }
  mesh.faces.push_back(Triangle{{0, 1, 2}});
  return mesh;
}
