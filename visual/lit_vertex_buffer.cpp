#include "visual/lit_vertex_buffer.h"

#include <cassert>

#include "model/two_scale_mesh.h"
#include "visual/fine_mesh_draw.h"

LitVertexBuffer::~LitVertexBuffer() {
  if (vertex_buffer_ != 0) glDeleteBuffersARB(1, &vertex_buffer_);
  if (index_buffer_ != 0) glDeleteBuffersARB(1, &index_buffer_);
}

void LitVertexBuffer::create(const TwoScaleMesh& model, GLenum usage) {
  assert(vertex_buffer_ == 0 && "create runs once");
  n_vertices_ = model.fine_vertex_count();
  glGenBuffersARB(1, &vertex_buffer_);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertex_buffer_);
  glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(byte_count()), nullptr, usage);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  index_buffer_ = create_face_index_buffer(model, &n_indices_);
}

void LitVertexBuffer::draw(int polygon_mode) const {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertex_buffer_);
  glVertexPointer(3, GL_FLOAT, GLsizei(kVertexBytes), nullptr);
  glNormalPointer(GL_FLOAT, GLsizei(kVertexBytes), reinterpret_cast<const void*>(12));
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);

  draw_fine_mesh(polygon_mode, int32_t(n_vertices_), index_buffer_, n_indices_);

  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
}
