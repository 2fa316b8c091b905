// Renderer '7': the full stencils evaluated in a GL 4.3 compute shader over storage buffers,
// writing the vertex buffer; the evaluator's barrier (vertex attribute arrays and buffer
// updates) orders its writes before the draw.
#include <memory>

#include "gl/stencil_evaluator_compute.h"
#include "visual/tsm_visual_stencils_gpu.h"
#include "visual/visualization_registry.h"

namespace {

std::unique_ptr<IVisualization> make_compute_visualization(const RendererContext& context) {
  return make_stencils_gpu_visualization(context, '7', std::make_unique<StencilEvaluatorCompute>());
}

}  // namespace

static const bool registered =
    register_visualization('7', &make_compute_visualization, "compute shader");
