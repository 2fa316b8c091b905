#pragma once

#include <memory>
#include <vector>

#include "model/compact_stencil_table.h"
#include "visual/lit_vertex_buffer.h"
#include "visual/renderer_console.h"
#include "visual/visualization.h"

class TwoScaleMesh;
class WorkerPool;
struct GlCapabilities;
struct RendererContext;

// The CPU full-stencil renderer (key '4'): every frame evaluates every fine vertex from all
// its coefficients (the stencil table, built once) on "--threads" threads into a mapped vertex
// buffer, drawn as renderer 1 draws; where the GL maps persistently, the GL thread draws the
// vertices written while the rest are evaluated. Its cost does not grow with k.
class TSMVisualStencilsCPU : public IVisualization {
 public:
  // Evaluates on `threads` threads (0: one per core, the drawing thread among them when
  // streamed). model and caps outlive the renderer.
  TSMVisualStencilsCPU(TwoScaleMesh* model, const GlCapabilities& caps, unsigned threads,
                       const RendererConsole& console = {});

  // Builds the table and the buffers; unsupported without GL_ARB_vertex_buffer_object,
  // failed when the table cannot be built (one line on the console either way).
  InitOutcome init() override;
  void render(int polygon_mode) override;
  // Prints the table's size.
  void dump() override;

  // The buffer of the last frame: 6 floats per fine vertex (position, normal).
  GLuint vertex_buffer() const { return buffer_.vertex_buffer(); }
  // Whether frames are drawn while they are evaluated (after init).
  bool streamed() const { return buffer_.streamed(); }
  // Buffer vertex p is the model's vertex vertex_order()[p] (empty: the model's order).
  const std::vector<uint32_t>& vertex_order() const { return table_.vertex_order(); }

 private:
  TwoScaleMesh* model_;
  const GlCapabilities& caps_;
  CompactStencilTable table_;
  unsigned threads_;
  WorkerPool* pool_ = nullptr;  // shared by the renderers of one thread count; null: the caller
  RendererConsole console_;
  LitVertexBuffer buffer_;
};

// The factory registered under '4': the context's model, capabilities and thread count.
std::unique_ptr<IVisualization> make_stencils_cpu_visualization(const RendererContext& context);
