#include "visual/tsm_visual_stencils_cpu.h"

#include <cassert>
#include <cstdio>
#include <utility>

#include "gl/gl_capabilities.h"
#include "model/compact_stencil_evaluator.h"
#include "model/two_scale_mesh.h"
#include "model/worker_pool.h"
#include "model/written_prefix.h"
#include "visual/evaluation_pool.h"
#include "visual/renderer_context.h"
#include "visual/renderer_stencil_table.h"
#include "visual/visualization_registry.h"

TSMVisualStencilsCPU::TSMVisualStencilsCPU(TwoScaleMesh* model, const GlCapabilities& caps,
                                           unsigned threads, const RendererConsole& console)
    : model_(model), caps_(caps), threads_(threads), console_(console) {
  assert(model != nullptr && "the renderer draws a model");
}

InitOutcome TSMVisualStencilsCPU::init() {
  if (!caps_.vertex_buffer_object) {
    return console_.report(InitStatus::kUnsupported,
                           "Renderer 4 needs GL_ARB_vertex_buffer_object, which this GL lacks.\n");
  }
  InitOutcome table = build_stencil_table(*model_, '4', console_, &table_);
  if (!table.ok()) return table;
  // Streamed, the calling thread draws while the pool's others evaluate: a pool of one
  // more thread than the evaluation's. 16 runs of faces: on the default model the first
  // names 13 % of the vertices (the table's order follows the faces' first use), and 16
  // draws instead of one cost nothing beside a frame's work. Faces that name vertices all
  // over from the start are drawn after the whole evaluation, as without streaming.
  constexpr uint32_t kBatches = 16;
  if (caps_.persistent_mapping) {
    pool_ = evaluation_pool(threads_ == 0 ? 0 : threads_ + 1);
    if (pool_ != nullptr &&
        buffer_.create_streamed(*model_, caps_, table_.vertex_order(), kBatches)) {
      return InitOutcome::success();
    }
  }
  pool_ = evaluation_pool(threads_);
  if (buffer_.vertex_buffer() == 0) {
    buffer_.create(*model_, GL_DYNAMIC_DRAW_ARB, nullptr, table_.vertex_order());
  }
  return InitOutcome::success();
}

void TSMVisualStencilsCPU::render(int polygon_mode) {
  if (buffer_.streamed()) {
    float* out = buffer_.streamed_frame();
    evaluate_compact_stencils_alongside(
        table_, model_->control_vertices.data(), out, pool_, [&](WrittenPrefix& written) {
          buffer_.draw_streamed(polygon_mode, [&](uint32_t v) { written.wait_until(v); });
        });
    return;
  }
  // A mapping that yields no pointer writes nothing: the frame shows the last contents.
  const auto evaluate = [this](float* out) {
    evaluate_compact_stencils_fast(table_, model_->control_vertices.data(), out, pool_);
  };
  if (buffer_.write(evaluate) == LitVertexBuffer::Write::kUnmapFailed) {
    console_.print("Warning: Unmapping the full-stencil vertex buffer failed!\n");
  }
  buffer_.draw(polygon_mode);
}

void TSMVisualStencilsCPU::dump() {
  console_.print("Stencil table: %u fine vertices, %zu coefficients, %.4f Mb read per frame.\n",
                 table_.vertex_count(), table_.coefficient_count(),
                 double(table_.byte_count(StencilOutput::kPositionNormal)) / 1048576.0);
}

std::unique_ptr<IVisualization> make_stencils_cpu_visualization(const RendererContext& context) {
  return std::make_unique<TSMVisualStencilsCPU>(context.mesh, *context.caps, context.threads,
                                                context.console);
}

static const bool registered =
    register_visualization('4', &make_stencils_cpu_visualization, "CPU full stencils");
