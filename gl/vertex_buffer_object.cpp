#include "gl/vertex_buffer_object.h"

VertexBufferObject::~VertexBufferObject() { release(); }

void VertexBufferObject::create_if_needed() {
  if (!created_) {
    glGenBuffersARB(1, &id_);
    created_ = true;
  }
}

void VertexBufferObject::bind() {
  create_if_needed();
  glBindBufferARB(target_, id_);
}

void VertexBufferObject::unbind() { glBindBufferARB(target_, 0); }

void VertexBufferObject::set_data(GLsizeiptrARB size, const void* data, GLenum usage) {
  create_if_needed();
  glBufferDataARB(target_, size, data, usage);
}

void VertexBufferObject::release() {
  if (created_) {
    glDeleteBuffersARB(1, &id_);
    created_ = false;
    id_ = 0;
  }
}
