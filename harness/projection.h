#pragma once

#include "model/bounding_box.h"

// Viewport, perspective and view for a model box: 45 degree vertical field of view,
// near plane 1, far plane far_factor * d + 1 (d the box diagonal), the box centre pushed
// 3.5 d + 1 in front of the eye for the initial factor 4. Leaves GL_MODELVIEW current.
void apply_projection(const BoundingBox& box, double far_factor, int width, int height);

// The box the view is built from: box itself, or a unit cube about the origin when box is
// empty or not finite, so that a model without control vertices still gets a finite view.
BoundingBox view_box(const BoundingBox& box);
