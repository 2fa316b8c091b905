#include "visual/lit_vertex_buffer.h"

#include <cassert>

void LitVertexBuffer::create(const TwoScaleMesh& model, GLenum usage, const float* vertices,
                             const std::vector<uint32_t>& vertex_order) {
  assert(!vertex_buffer_ && "create runs once");
  faces_.create(model, vertex_order);
  vertex_buffer_ = BufferHandle::create();
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertex_buffer_.get());
  glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(byte_count()), vertices, usage);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

float* LitVertexBuffer::map() {
  // GL refuses to map a buffer of size 0 (GL_INVALID_OPERATION): nothing to write then.
  if (vertex_count() == 0) return nullptr;
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertex_buffer_.get());
  auto* out = static_cast<float*>(glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB));
  // The mapping stays valid while the buffer is unbound.
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  return out;
}

bool LitVertexBuffer::unmap() {
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertex_buffer_.get());
  const bool unmapped = glUnmapBufferARB(GL_ARRAY_BUFFER_ARB) == GL_TRUE;
  if (!unmapped) glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  return unmapped;
}

void LitVertexBuffer::draw(int polygon_mode) const {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertex_buffer_.get());
  glVertexPointer(3, GL_FLOAT, GLsizei(kVertexBytes), nullptr);
  glNormalPointer(GL_FLOAT, GLsizei(kVertexBytes), reinterpret_cast<const void*>(12));
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);

  // The vertex buffer was sized at creation with the faces' count, so never draws more
  // points than it holds.
  faces_.draw(polygon_mode);

  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
}
