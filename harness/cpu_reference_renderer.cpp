#include "harness/cpu_reference_renderer.h"

#include <GL/glew.h>
#include <Imath/half.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "model/fine_vertex_evaluation.h"
#include "model/two_scale_mesh.h"

namespace {

float to_half_and_back(float w) { return float(Imath::half(w)); }

// The foot frame with the weights of animated control vertices rounded to halves, as a
// renderer that stores them so sees them: one weight triple per animated control vertex,
// the sum of all its coefficients in the record (a control vertex may be named more than
// once, as on a closed grid narrower than the basis), rounded once.
FootFrame half_weight_foot_frame(const TwoScaleMesh& mesh, const FineScaleVertex& record) {
  const std::vector<CVCoefficient>& coefficients = record.coefficients;
  const auto animated = [&mesh](uint32_t cv) {
    return cv < mesh.modified.size() && mesh.modified[cv];
  };
  // The sum of each animated control vertex's coefficients, added in record order as the
  // records are made (TwoScaleMesh::precompute_foot_frames), kept at its first coefficient.
  // Sorting (control vertex, place) pairs keeps this linear-logarithmic in the record's
  // length, which a model file may make long.
  thread_local std::vector<std::pair<uint32_t, uint32_t>> places;
  thread_local std::vector<std::pair<uint32_t, Vec3f>> sums;  // (first place, sum)
  places.clear();
  sums.clear();
  for (size_t i = 0; i < coefficients.size(); ++i) {
    const uint32_t cv = static_cast<uint32_t>(coefficients[i].cv);
    if (cv < mesh.control_vertex_count() && animated(cv)) places.emplace_back(cv, uint32_t(i));
  }
  std::sort(places.begin(), places.end());
  for (size_t g = 0; g < places.size();) {
    Vec3f w;
    const uint32_t first = places[g].second;
    for (const uint32_t cv = places[g].first; g < places.size() && places[g].first == cv; ++g) {
      const CVCoefficient& d = coefficients[places[g].second];
      w += Vec3f{d.w_pt, d.w_du, d.w_dv};
    }
    sums.emplace_back(first, w);
  }
  std::sort(sums.begin(), sums.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  FootFrame frame;
  size_t next_sum = 0;
  for (size_t i = 0; i < coefficients.size(); ++i) {
    const uint32_t cv = static_cast<uint32_t>(coefficients[i].cv);
    if (cv >= mesh.control_vertex_count()) continue;
    const Vec3f& p = mesh.control_vertices[cv];
    const CVCoefficient& c = coefficients[i];
    if (!animated(cv)) {
      frame.pt += c.w_pt * p;
      frame.du += c.w_du * p;
      frame.dv += c.w_dv * p;
      continue;
    }
    if (next_sum == sums.size() || sums[next_sum].first != i) continue;  // summed already
    const Vec3f& w = sums[next_sum++].second;
    frame.pt += to_half_and_back(w.x) * p;
    frame.du += to_half_and_back(w.y) * p;
    frame.dv += to_half_and_back(w.z) * p;
  }
  return frame;
}

// True when the sine of the angle between a and b is below sine (or either is zero).
bool sine_below(const Vec3f& a, const Vec3f& b, float sine) {
  const Vec3f c = cross(a, b);
  const double cc = double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z;
  const double aa = double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z;
  const double bb = double(b.x) * b.x + double(b.y) * b.y + double(b.z) * b.z;
  return !(cc >= double(sine) * sine * aa * bb) || aa == 0.0 || bb == 0.0;
}

// v scaled to length 1 (in double), or zero.
Vec3f unit_or_zero(const Vec3f& v) {
  const double len = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
  if (!(len > 0.0)) return {};
  return {float(v.x / len), float(v.y / len), float(v.z / len)};
}

}  // namespace

CpuReferenceRenderer::CpuReferenceRenderer(const TwoScaleMesh* mesh,
                                           const ValidationReference& reference)
    : mesh_(mesh), reference_(reference), light_map_(GL_TEXTURE0_ARB, GL_RGBA) {
  assert(mesh != nullptr && "the reference draws a model");
}

CpuReferenceRenderer::~CpuReferenceRenderer() { light_map_.end_normal_lookup(); }

InitOutcome CpuReferenceRenderer::init() {
  if (reference_.shading == ValidationReference::Shading::kLightMapPerFragment)
    light_map_.begin_normal_lookup();
  return InitOutcome::success();
}

void CpuReferenceRenderer::evaluate(std::vector<float>* out,
                                    std::vector<uint8_t>* ill_conditioned) const {
  const TwoScaleMesh& mesh = *mesh_;
  out->resize(size_t(mesh.fine_vertex_count()) * 6);
  ill_conditioned->assign(mesh.fine_vertex_count(), 0);
  float* o = out->data();
  uint8_t* ill = ill_conditioned->data();
  for (const FineScaleVertex& record : mesh.fine_vertices) {
    EvaluatedVertex v;
    const FootFrame f =
        reference_.half_animated_weights
            ? half_weight_foot_frame(mesh, record)
            : compute_foot_frame(record, mesh.control_vertices.data(), mesh.control_vertex_count());
    bool noise = sine_below(f.du, f.dv, kIllConditionedSine);
    if (reference_.surface == ValidationReference::Surface::kFootSurface) {
      v.position = f.pt;
      v.normal = cross(f.du, f.dv);
    } else {
      v = evaluate_fine_vertex(record, f.pt, f.du, f.dv);
      const Vec3f n = unit_or_zero(cross(f.du, f.dv));
      const auto& tu = record.tangent_u;
      const auto& tv = record.tangent_v;
      noise = noise || sine_below(tu[0] * n + tu[1] * f.du + tu[2] * f.dv,
                                  tv[0] * n + tv[1] * f.du + tv[2] * f.dv, kIllConditionedSine);
    }
    *ill++ = noise ? 1 : 0;
    *o++ = v.position.x;
    *o++ = v.position.y;
    *o++ = v.position.z;
    *o++ = v.normal.x;
    *o++ = v.normal.y;
    *o++ = v.normal.z;
  }
}

void CpuReferenceRenderer::render(int polygon_mode) {
  evaluate(&vertices_, &ill_conditioned_);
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

size_t CpuReferenceRenderer::render_ill_conditioned() {
  std::vector<Triangle> faces;
  for (const Triangle& t : mesh_->faces) {
    bool ill = false;
    for (int32_t v : t.v) ill = ill || (size_t(v) < ill_conditioned_.size() && ill_conditioned_[v]);
    if (ill) faces.push_back(t);
  }
  if (faces.empty()) return 0;
  // Colour material would turn the material white with the mask's colour: the material,
  // like every other state changed here, is restored by the pop.
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT |
               GL_LIGHTING_BIT);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHTING);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glDisable(GL_TEXTURE_CUBE_MAP_ARB);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  glColor3f(1.0f, 1.0f, 1.0f);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 6 * sizeof(float), vertices_.data());
  glDrawElements(GL_TRIANGLES, GLsizei(3 * faces.size()), GL_UNSIGNED_INT, faces.data());
  glDisableClientState(GL_VERTEX_ARRAY);
  glPopAttrib();
  return faces.size();
}
