#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness/image_compare.h"

class TwoScaleMesh;

// One picture of a renderer: the registry's factory for `key` is called with `args` (as
// argv[1..]), the renderer is initialised, the view is set from the model's box like the
// shell does at a selection (far factor 4, the context's 800 x 600 window), and `frames`
// frames are drawn; before_frame (e.g. an animation step) runs at the start of each.
struct SnapshotRequest {
  char key = '1';
  std::vector<std::string> args;
  int polygon_mode = 2;
  int frames = 1;
  std::function<void()> before_frame;
};

// The back buffer of the last frame, read before the swap, or nullopt with the reason in
// *error (no context, unknown key, factory declined, init failed, GL error in a frame).
// The renderer is destroyed before returning; GL errors after that are reported too.
std::optional<RgbaImage> render_snapshot(TwoScaleMesh& mesh, const SnapshotRequest& request,
                                         std::string* error);
