#include "harness/cpu_reference_renderer.h"

#include <GL/glew.h>
#include <Imath/half.h>

#include <cassert>

#include "model/fine_vertex_evaluation.h"
#include "model/two_scale_mesh.h"

namespace {

float to_half_and_back(float w) { return float(Imath::half(w)); }

// The foot frame with the weights of animated control vertices rounded to halves, as a
// renderer that stores them so sees them.
FootFrame half_weight_foot_frame(const TwoScaleMesh& mesh, const FineScaleVertex& record) {
  FootFrame frame;
  for (const CVCoefficient& c : record.coefficients) {
    const uint32_t cv = static_cast<uint32_t>(c.cv);
    if (cv >= mesh.control_vertex_count()) continue;
    const Vec3f& p = mesh.control_vertices[cv];
    const bool half = cv < mesh.modified.size() && mesh.modified[cv];
    frame.pt += (half ? to_half_and_back(c.w_pt) : c.w_pt) * p;
    frame.du += (half ? to_half_and_back(c.w_du) : c.w_du) * p;
    frame.dv += (half ? to_half_and_back(c.w_dv) : c.w_dv) * p;
  }
  return frame;
}

}  // namespace

CpuReferenceRenderer::CpuReferenceRenderer(const TwoScaleMesh* mesh,
                                           const ValidationReference& reference)
    : mesh_(mesh), reference_(reference), light_map_(GL_TEXTURE0_ARB, GL_RGBA) {
  assert(mesh != nullptr && "the reference draws a model");
}

CpuReferenceRenderer::~CpuReferenceRenderer() { disable_light_map(); }

bool CpuReferenceRenderer::init() {
  if (reference_.shading == ValidationReference::Shading::kLightMapPerFragment) {
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &saved_texture_env_mode_);
    light_map_.build();
    enable_light_map();
  }
  return true;
}

void CpuReferenceRenderer::enable_light_map() {
  light_map_.bind();
  light_map_.enable();
  // The eye-space normal, normalised as GL_NORMALIZE asks, is the lookup direction, as
  // the light-map renderer's program writes it.
  for (GLenum coord : {GL_S, GL_T, GL_R}) glTexGeni(coord, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP_ARB);
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
  glEnable(GL_TEXTURE_GEN_R);
  light_map_on_ = true;
}

void CpuReferenceRenderer::disable_light_map() {
  if (!light_map_on_) return;
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);
  light_map_.disable();
  if (saved_texture_env_mode_ != 0)
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, saved_texture_env_mode_);
  light_map_on_ = false;
}

void CpuReferenceRenderer::evaluate(std::vector<float>* out) const {
  const TwoScaleMesh& mesh = *mesh_;
  out->resize(size_t(mesh.fine_vertex_count()) * 6);
  float* o = out->data();
  for (const FineScaleVertex& record : mesh.fine_vertices) {
    EvaluatedVertex v;
    const FootFrame f =
        reference_.half_animated_weights
            ? half_weight_foot_frame(mesh, record)
            : compute_foot_frame(record, mesh.control_vertices.data(), mesh.control_vertex_count());
    if (reference_.surface == ValidationReference::Surface::kFootSurface) {
      v.position = f.pt;
      v.normal = cross(f.du, f.dv);
    } else {
      v = evaluate_fine_vertex(record, f.pt, f.du, f.dv);
    }
    *o++ = v.position.x;
    *o++ = v.position.y;
    *o++ = v.position.z;
    *o++ = v.normal.x;
    *o++ = v.normal.y;
    *o++ = v.normal.z;
  }
}

void CpuReferenceRenderer::render(int polygon_mode) {
  evaluate(&vertices_);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(3, GL_FLOAT, 6 * sizeof(float), vertices_.data());
  glNormalPointer(GL_FLOAT, 6 * sizeof(float), vertices_.data() + 3);
  const auto n_vertices = GLsizei(mesh_->fine_vertex_count());
  if (polygon_mode == 0) {
    glDrawArrays(GL_POINTS, 0, n_vertices);
  } else {
    glDrawElements(GL_TRIANGLES, GLsizei(3 * mesh_->faces.size()), GL_UNSIGNED_INT,
                   mesh_->faces.data());
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
}
