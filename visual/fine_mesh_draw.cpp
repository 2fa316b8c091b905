#include "visual/fine_mesh_draw.h"

#include <GL/glew.h>

#include <algorithm>
#include <cassert>
#include <iterator>

#include "model/two_scale_mesh.h"

namespace {

BufferHandle upload_faces(const Triangle* faces, size_t count) {
  BufferHandle buffer = BufferHandle::create();
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, buffer.get());
  glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(count * sizeof(Triangle)),
                  faces, GL_STATIC_DRAW_ARB);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  return buffer;
}

}  // namespace

void FineMeshFaces::create(const TwoScaleMesh& model, const std::vector<uint32_t>& vertex_order,
                           uint32_t batches) {
  assert(std::all_of(model.faces.begin(), model.faces.end(),
                     [n = int64_t{model.fine_vertex_count()}](const Triangle& t) {
                       return std::all_of(std::begin(t.v), std::end(t.v),
                                          [n](int32_t v) { return v >= 0 && v < n; });
                     }) &&
         "the reader keeps every triangle within the fine vertices");
  n_vertices_ = model.fine_vertex_count();
  n_indices_ = static_cast<int32_t>(3 * model.faces.size());
  // One batch is the whole draw: its faces need not be scanned for what they name.
  const auto cut = [&](const std::vector<Triangle>& faces) {
    batches_ = batches > 1 ? split_faces_in_order(faces, batches)
                           : FaceBatches{{0, uint32_t(faces.size())}, {n_vertices_}};
  };
  if (vertex_order.empty()) {
    cut(model.faces);
    buffer_ = upload_faces(model.faces.data(), model.faces.size());
    return;
  }
  assert(vertex_order.size() == n_vertices_ && "a permutation of the fine vertices");
  std::vector<uint32_t> position(n_vertices_);
  for (uint32_t p = 0; p < n_vertices_; ++p) position[vertex_order[p]] = p;
  std::vector<Triangle> faces(model.faces);
  for (Triangle& t : faces) {
    for (int32_t& v : t.v) v = int32_t(position[uint32_t(v)]);
  }
  cut(faces);
  buffer_ = upload_faces(faces.data(), faces.size());
}

void FineMeshFaces::draw_batch(uint32_t batch, int polygon_mode) const {
  assert(batch < batch_count() && "one of the batches");
  if (polygon_mode == 0) {
    const uint32_t first = batch == 0 ? 0 : point_batch_end(batch - 1);
    glDrawArrays(GL_POINTS, GLint(first), GLsizei(point_batch_end(batch) - first));
    return;
  }
  const uint32_t first = batches_.first_face[batch];
  const uint32_t faces = batches_.first_face[batch + 1] - first;
  if (faces == 0) return;
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, buffer_.get());
  glDrawElements(GL_TRIANGLES, GLsizei(3 * faces), GL_UNSIGNED_INT,
                 reinterpret_cast<const void*>(size_t{first} * sizeof(Triangle)));
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

void FineMeshFaces::draw(int polygon_mode) const {
  if (polygon_mode == 0) {
    glDrawArrays(GL_POINTS, 0, GLsizei(n_vertices_));
  } else {
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, buffer_.get());
    glDrawElements(GL_TRIANGLES, n_indices_, GL_UNSIGNED_INT, nullptr);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  }
}
