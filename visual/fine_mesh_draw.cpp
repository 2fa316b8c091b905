#include "visual/fine_mesh_draw.h"

#include <GL/glew.h>

#include <cassert>

#include "model/two_scale_mesh.h"

uint32_t create_face_index_buffer(const TwoScaleMesh& model, int32_t* n_indices) {
  assert(n_indices != nullptr && "the index count goes somewhere");
  *n_indices = static_cast<int32_t>(3 * model.faces.size());
  GLuint buffer = 0;
  glGenBuffersARB(1, &buffer);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, buffer);
  glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB,
                  static_cast<GLsizeiptrARB>(model.faces.size() * sizeof(Triangle)),
                  model.faces.data(), GL_STATIC_DRAW_ARB);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  return buffer;
}

void draw_fine_mesh(int polygon_mode, int32_t n_vertices, uint32_t index_buffer,
                    int32_t n_indices) {
  if (polygon_mode == 0) {
    // The renderers' buffers hold the vertices they were built with; the shell re-creates
    // a renderer whenever the model changes, so this is the model's count.
    glDrawArrays(GL_POINTS, 0, n_vertices);
  } else {
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, index_buffer);
    glDrawElements(GL_TRIANGLES, n_indices, GL_UNSIGNED_INT, nullptr);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  }
}
