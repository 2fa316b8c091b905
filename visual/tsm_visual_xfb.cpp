// Renderer '5': the full stencils evaluated in a vertex shader, captured by transform
// feedback into the vertex buffer (GL 3.3).
#include <memory>

#include "gl/stencil_evaluator_xfb.h"
#include "visual/tsm_visual_stencils_gpu.h"
#include "visual/visualization_registry.h"

namespace {

std::unique_ptr<IVisualization> make_xfb_visualization(const RendererContext& context) {
  return make_stencils_gpu_visualization(context, '5', std::make_unique<StencilEvaluatorXfb>());
}

}  // namespace

static const bool registered =
    register_visualization('5', &make_xfb_visualization, "transform feedback");
