#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/vec3f.h"
#include "model/working_records.h"
#include "visual/lit_vertex_buffer.h"
#include "visual/renderer_console.h"
#include "visual/visualization.h"

class TwoScaleMesh;
class WorkerPool;
struct RendererContext;

// The CPU renderer (key '1'): every frame evaluates every fine vertex from its working
// record on the threads of "--threads" into a write-only mapped vertex buffer of positions
// and normals, and draws the faces from a static index buffer.
class TSMVisualVBO : public IVisualization {
 public:
  // Builds the working records from the model's present modified set and positions, to be
  // evaluated on `threads` threads (0: one per core); prints their size on the console.
  // Throws std::bad_alloc when the records do not fit in memory.
  TSMVisualVBO(TwoScaleMesh* model, unsigned threads, const RendererConsole& console = {});

  // Creates the lit vertex buffer; always succeeds. Needs a current GL context.
  InitOutcome init() override;
  // Evaluates and draws one frame: points when polygon_mode is 0, triangles otherwise.
  void render(int polygon_mode) override;
  void dump() override {}

  // Indices of the modified control vertices, ascending.
  const std::vector<uint32_t>& modified_cvs() const { return modified_cvs_; }
  // The working records, record_floats() per vertex: displacement, tangents, static
  // foot-frame sums, then one weight triple per modified control vertex; stored in blocks of
  // 8 vertices with each field side by side.
  const WorkingRecords& fsv_data() const { return fsv_data_; }
  uint32_t record_floats() const { return 16 + 3 * uint32_t(modified_cvs_.size()); }

  // Evaluates every fine vertex into out: 6 floats per vertex (position, normal), vertex j
  // at out + 6 j, for vertex_count() vertices.
  void evaluate_vertices(float* out) const;
  uint32_t vertex_count() const { return n_vertices_; }

 private:
  TwoScaleMesh* model_;
  WorkerPool* pool_;  // shared by the renderers of one thread count; null for one thread
  RendererConsole console_;
  std::vector<uint32_t> modified_cvs_;
  WorkingRecords fsv_data_;
  LitVertexBuffer buffer_;
  uint32_t n_vertices_ = 0;  // fine vertices at creation
  mutable std::vector<Vec3f> scratch_cvs_;
};

// The factory registered under '1': the context's model and thread count. Throws
// std::bad_alloc when the working records cannot be allocated.
std::unique_ptr<IVisualization> make_vbo_visualization(const RendererContext& context);
