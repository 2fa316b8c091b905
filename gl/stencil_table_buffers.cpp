#include "gl/stencil_table_buffers.h"

#include <vector>

namespace {

// Replaces buffer's store; false when the driver could not allocate it. The size is asked
// back rather than glGetError, so that the error queue stays the caller's (the renderer
// builder finds GL_OUT_OF_MEMORY there).
bool fill(VertexBufferObject& buffer, size_t bytes, const void* data, GLenum usage) {
  // A zero-sized store is valid, but some drivers refuse to attach it to a texture.
  const size_t size = bytes > 0 ? bytes : 4;
  buffer.bind();
  buffer.set_data(GLsizeiptr(size), bytes > 0 ? data : nullptr, usage);
  GLint64 held = 0;
  glGetBufferParameteri64v(buffer.target(), GL_BUFFER_SIZE, &held);
  buffer.unbind();
  return held == GLint64(size);
}

}  // namespace

bool StencilTableBuffers::upload(const StencilTable& t, std::string* why) {
  const size_t slices = t.slice_count();
  const size_t rows = t.row_count();
  const bool held =
      fill(row_offsets, (slices + 1) * 4, t.row_offsets(), GL_STATIC_DRAW) &&
      fill(counts, slices * 8 * 4, t.counts(), GL_STATIC_DRAW) &&
      fill(cv_indices, rows * 8 * 4, t.cv_indices(), GL_STATIC_DRAW) &&
      fill(weights, rows * 24 * 4, t.weights(), GL_STATIC_DRAW) &&
      fill(vertex_fields, slices * 56 * 4, t.vertex_fields(), GL_STATIC_DRAW) &&
      fill(control_vertices, size_t{t.control_vertex_count()} * 12, nullptr, GL_STREAM_DRAW);
  if (!held) {
    *why = "the GL is out of memory for the stencil table";
    return false;
  }
  n_ = t.vertex_count();
  n_cv_ = t.control_vertex_count();
  return true;
}

void StencilTableBuffers::update_control_vertices(const Vec3f* cvs) {
  if (n_cv_ == 0) return;
  control_vertices.bind();
  glBufferSubData(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(n_cv_) * 12, cvs);
  control_vertices.unbind();
}

const char* const kStencilGlslBody = R"(
void foot_frame(uint j, out vec3 pt, out vec3 du, out vec3 dv) {
  uint l = j % 8u;
  uint r = row_offset(j / 8u);
  uint count = coefficient_count(j);
  pt = vec3(0.0);
  du = vec3(0.0);
  dv = vec3(0.0);
  for (uint s = 0u; s < count; ++s, ++r) {
    vec3 p = control_vertex(cv_index(r * 8u + l));
    uint w = r * 24u + l;
    pt += weight(w) * p;
    du += weight(w + 8u) * p;
    dv += weight(w + 16u) * p;
  }
}

// A frame without a normal keeps the vertex on its foot point, as on the CPU.
void vertex_rule(uint j, vec3 pt, vec3 du, vec3 dv, out vec3 position, out vec3 normal) {
  uint f = (j / 8u) * 56u + j % 8u;
  vec3 c = cross(du, dv);
  float len2 = dot(c, c);
  vec3 n = len2 > 0.0 ? c * inversesqrt(len2) : vec3(0.0);
  vec3 tu = vec3(field(f + 8u), field(f + 16u), field(f + 24u));
  vec3 tv = vec3(field(f + 32u), field(f + 40u), field(f + 48u));
  position = pt + field(f) * n;
  normal = cross(tu.x * n + tu.y * du + tu.z * dv, tv.x * n + tv.y * du + tv.z * dv);
}
)";
