#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gl/gl_capabilities.h"
#include "gl/gl_handle.h"
#include "gl/vertex_program_glsl.h"
#include "model/vec3f.h"
#include "visual/fine_mesh_draw.h"
#include "visual/renderer_console.h"
#include "visual/visualization.h"

class TwoScaleMesh;
struct RendererContext;

// Renderer '2': the whole fine-vertex evaluation in a GLSL vertex shader, a generated
// prologue (declarations and calc_foot_frame_dynamic) followed by the "-vsa" file's text.
// The records and weights are uploaded once; per frame only the modified control vertices'
// positions travel, as the uniforms cv0 ... cv(k-1).
class TSMVisualVP final : public IVisualization {
 public:
  // mesh and caps (of the context it will draw in) are not owned and outlive the renderer;
  // shader_name is the "-vsa" file (nullopt: none was named, which init reports).
  TSMVisualVP(TwoScaleMesh* mesh, const GlCapabilities& caps,
              std::optional<std::string> shader_name, const RendererConsole& console = {});
  ~TSMVisualVP() override;
  TSMVisualVP(const TSMVisualVP&) = delete;
  TSMVisualVP& operator=(const TSMVisualVP&) = delete;

  // Uploads the records and weights and builds the shader. Unsupported when the GL lacks an
  // extension or a limit is too small for k; failed when no shader was named or it cannot be
  // read or built. One line on the console says which.
  InitOutcome init() override;
  void render(int polygon_mode) override;
  // Prints the whole shader text (prologue and file), or an error line when none is loaded.
  void dump() override;

  // The generated prologue for k modified control vertices, one entry per line.
  static std::vector<std::string> prologue_lines(int k);
  // "cv%d" and "cv_coeff%d" for i = 0 ... k-1.
  static std::vector<std::string> uniform_names(int k);
  static std::vector<std::string> attribute_names(int k);

  const std::vector<uint32_t>& modified_cvs() const { return modified_cvs_; }
  bool program_loaded() const { return glsl_program_ != nullptr; }

 private:
  // The parts of init: the records, faces and weights (within the GL's limits for k), then
  // the shader.
  InitOutcome upload_static_data();
  InitOutcome check_limits(int k) const;
  void upload_records(const Vec3f* prec_foot_pt, const Vec3f* prec_foot_du,
                      const Vec3f* prec_foot_dv);
  void upload_weights(const std::vector<std::vector<Vec3f>>& cv_coeff);
  InitOutcome load_program();
  void enable_state();
  void disable_state();

  TwoScaleMesh* model_;
  const GlCapabilities& caps_;
  std::optional<std::string> shader_name_;
  RendererConsole console_;
  std::unique_ptr<VertexProgramGLSL> glsl_program_;
  // Per fine vertex a static 64-byte record: tangent_u, displacement, the static foot frame,
  // tangent_v.
  BufferHandle vbo_fsv_static_;
  FineMeshFaces faces_;
  std::vector<uint32_t> modified_cvs_;
  std::vector<int32_t> cv_uniforms_;
  std::vector<BufferHandle> vbo_cv_coeffs_;  // per modified control vertex, weight triples
  std::vector<int32_t> cv_coeff_attribs_;
};

// The factory registered under '2': the context's model, capabilities and attribute shader.
std::unique_ptr<IVisualization> make_tsm_visual_vp(const RendererContext& context);
