#include "model/cv_animator.h"

#include <cassert>

#include "model/two_scale_mesh.h"

namespace {

float component(const Vec3f& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

}  // namespace

CVAnimator::CVAnimator(TwoScaleMesh* mesh, uint32_t cv, int axis) : mesh_(mesh), cv_(cv) {
  assert(mesh && cv < mesh->control_vertex_count() && axis >= 0 && axis < 3 &&
         "an animator needs an existing control vertex and an axis");
  origin_ = mesh->control_vertices[cv];
  direction_ = Vec3f{axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
  // A box never computed (still empty) counts as flat: its animators stand still rather
  // than swinging by an absurd amount.
  const BoundingBox& box = mesh->bbox;
  // The extent is taken in double so that a box spanning nearly the whole float range
  // cannot overflow to infinity.
  const double extent =
      box.empty() ? 0.0 : static_cast<double>(component(box.max, axis)) - component(box.min, axis);
  const double step_length = extent * 0.01;
  speed_ = static_cast<float>(step_length);
  limit_ = static_cast<float>(10.0 * step_length);
}

void CVAnimator::step() {
  if ((speed_ > 0.0f && offset_ < limit_) || (speed_ < 0.0f && offset_ > -limit_)) {
    mesh_->control_vertices[cv_] += speed_ * direction_;
    offset_ += speed_;
  } else {
    speed_ = -speed_;
  }
}

void CVAnimator::restore() const { mesh_->control_vertices[cv_] = origin_; }
