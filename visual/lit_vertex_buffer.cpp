#include "visual/lit_vertex_buffer.h"

#include <cassert>

#include "gl/gl_capabilities.h"
#include "model/two_scale_mesh.h"

void LitVertexBuffer::create(const TwoScaleMesh& model, GLenum usage, const float* vertices,
                             const std::vector<uint32_t>& vertex_order) {
  assert(!vertex_buffer_ && "create runs once");
  faces_.create(model, vertex_order);
  vertex_buffer_ = BufferHandle::create();
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertex_buffer_.get());
  glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(byte_count()), vertices, usage);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

bool LitVertexBuffer::create_streamed(const TwoScaleMesh& model, const GlCapabilities& caps,
                                      const std::vector<uint32_t>& vertex_order, uint32_t batches) {
  // Storage of size 0 is refused (GL_INVALID_VALUE): an empty model takes the plain buffer.
  if (!caps.persistent_mapping || model.fine_vertex_count() == 0) {
    create(model, GL_DYNAMIC_DRAW_ARB, nullptr, vertex_order);
    return false;
  }
  assert(!vertex_buffer_ && "create runs once");
  faces_.create(model, vertex_order, batches);
  vertex_buffer_ = BufferHandle::create();
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertex_buffer_.get());
  constexpr GLbitfield kFlags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  glBufferStorage(GL_ARRAY_BUFFER_ARB, GLsizeiptr(byte_count()), nullptr, kFlags);
  streamed_vertices_ = static_cast<float*>(
      glMapBufferRange(GL_ARRAY_BUFFER_ARB, 0, GLsizeiptr(byte_count()), kFlags));
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  return streamed_vertices_ != nullptr;
}

float* LitVertexBuffer::streamed_frame() {
  assert(streamed() && "a streamed buffer");
  // Coherent writes need only that the GL has read the last frame: on a GPU it may still be
  // drawing it when the next frame starts.
  drawn_.wait_and_reset();
  return streamed_vertices_;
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
  set_arrays();
  // The vertex buffer was sized at creation with the faces' count, so never draws more
  // points than it holds.
  faces_.draw(polygon_mode);
  unset_arrays();
}

void LitVertexBuffer::set_arrays() const {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertex_buffer_.get());
  glVertexPointer(3, GL_FLOAT, GLsizei(kVertexBytes), nullptr);
  glNormalPointer(GL_FLOAT, GLsizei(kVertexBytes), reinterpret_cast<const void*>(12));
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void LitVertexBuffer::unset_arrays() const {
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
}
