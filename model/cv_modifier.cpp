#include "model/cv_modifier.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "model/two_scale_mesh.h"

namespace {

// The control vertex that draw r picks among n: floor(r n / 32767) in double; n itself
// (r = 32767) picks nothing.
uint64_t draw_index(int r, uint32_t n) {
  return static_cast<uint64_t>(std::floor(static_cast<double>(r) * n * (1.0 / 32767.0)));
}

}  // namespace

CVModifier::CVModifier(TwoScaleMesh* mesh) : mesh_(mesh) {
  assert(mesh && "the modifier animates one model");
}

void CVModifier::step() {
  for (CVAnimator& a : animators_) a.step();
}

void CVModifier::add(uint32_t cv) {
  if (cv >= mesh_->control_vertex_count() || cv >= mesh_->modified.size()) return;
  if (mesh_->modified[cv]) return;
  animators_.emplace_back(mesh_, cv, count() % 3);
  mesh_->modified[cv] = true;
}

void CVModifier::add_next() {
  if (static_cast<size_t>(count()) < mesh_->modified.size()) add(static_cast<uint32_t>(count()));
}

void CVModifier::remove_last() {
  if (animators_.empty()) return;
  const CVAnimator& last = animators_.back();
  mesh_->modified[last.cv()] = false;
  last.restore();
  animators_.pop_back();
}

uint32_t CVModifier::max_random_count(uint32_t n_control_vertices) {
  // The picks grow with r, so counting the changes along r = 0..32767 counts them all.
  uint32_t reachable = 0;
  uint64_t previous = UINT64_MAX;
  for (int r = 0; r <= LcgRandom::kMax; ++r) {
    const uint64_t index = draw_index(r, n_control_vertices);
    if (index < n_control_vertices && index != previous) ++reachable;
    previous = index;
  }
  return reachable;
}

void CVModifier::randomize() {
  const uint32_t n_cv = mesh_->control_vertex_count();
  // More control vertices than the draw can reach would never be found: the set is
  // capped at the reachable number instead of looping for ever.
  const int n = static_cast<int>(std::min<uint32_t>(count(), max_random_count(n_cv)));
  while (!animators_.empty()) {
    animators_.back().restore();
    animators_.pop_back();
  }
  std::vector<CVAnimator>().swap(animators_);
  std::fill(mesh_->modified.begin(), mesh_->modified.end(), false);
  // Every 15-bit value comes up within the generator's period, so this ends.
  while (count() < n) {
    const uint64_t index = draw_index(random_.next(), n_cv);
    if (index < n_cv) add(static_cast<uint32_t>(index));
  }
}
