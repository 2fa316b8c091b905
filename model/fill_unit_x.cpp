#include "model/two_scale_mesh.h"

float* TwoScaleMesh::fill_unit_x(float* out) const {
  for (size_t i = 0; i < fine_vertices.size(); ++i) {
    *out++ = 1.0f;
    *out++ = 0.0f;
    *out++ = 0.0f;
    *out++ = 0.0f;
  }
  return out;
}
