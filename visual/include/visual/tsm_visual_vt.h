#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gl/gl_capabilities.h"
#include "gl/gl_handle.h"
#include "gl/vertex_program_glsl.h"
#include "visual/fine_mesh_draw.h"
#include "visual/renderer_console.h"
#include "visual/visualization.h"

class TwoScaleMesh;
struct RendererContext;

// Size of a float texture holding a list of texels row by row: width = the maximum texture
// size, height = count / width + 1 (always one row more than the full rows). fits is false
// when the height exceeds the width; width and height are still given for the message.
struct FloatTextureSize {
  int32_t width = 0;
  int32_t height = 0;
  bool fits = false;
};
FloatTextureSize float_texture_size(uint64_t count, int32_t max_texture_size);

// Texel indices travel to the vertex stage as floats, which hold integers exactly only up
// to 2^24; a texel list longer than this cannot be addressed.
constexpr uint64_t kMaxAddressableTexels = uint64_t{1} << 24;

// Renderer '3': the GLSL shader named by "-vst" fetches every coefficient of a fine vertex
// from a float texture (texel = (cv, w_pt, w_du, w_dv)) and the control vertices from a
// second float texture uploaded every frame. Per vertex it receives (1, 0, 0, 0) as its
// position and its texel range (first, end) as texture coordinate set 0.
class TSMVisualVT final : public IVisualization {
 public:
  // mesh and caps (of the context it will draw in) are not owned and outlive the renderer;
  // shader_name is the "-vst" file (nullopt: none named, which init refuses without a
  // message). max_texture_size caps the texture width below GL_MAX_TEXTURE_SIZE; 0 takes GL's.
  TSMVisualVT(TwoScaleMesh* mesh, const GlCapabilities& caps,
              std::optional<std::string> shader_name, int32_t max_texture_size = 0,
              const RendererConsole& console = {});
  ~TSMVisualVT() override;
  TSMVisualVT(const TSMVisualVT&) = delete;
  TSMVisualVT& operator=(const TSMVisualVT&) = delete;

  // Builds the shader, the buffers and both textures. Unsupported when the GL lacks an
  // extension or a texture limit is too small; failed otherwise (one line on the console).
  InitOutcome init() override;
  void render(int polygon_mode) override;
  // Two lines: whether the coefficient texture and the control-vertex texture are resident.
  void dump() override;

  int32_t coeff_texture_width() const { return tex_coeffs_w_; }
  int32_t coeff_texture_height() const { return tex_coeffs_h_; }
  int32_t cv_texture_width() const { return tex_cvs_w_; }
  int32_t cv_texture_height() const { return tex_cvs_h_; }

 private:
  InitOutcome build_gpu_data();
  bool build_coeff_texture();
  bool build_cv_texture();
  // Returns the new texture, or an empty handle when the list does not fit (width and
  // height are set in both cases).
  TextureHandle create_float_texture(const std::vector<float>& texels, int32_t& width,
                                     int32_t& height) const;
  // GL_MAX_TEXTURE_SIZE, or the cap given at construction when smaller.
  int32_t texture_width() const;
  void enable_state();
  void disable_state();

  TwoScaleMesh* model_;
  const GlCapabilities& caps_;
  std::optional<std::string> shader_name_;
  RendererConsole console_;
  std::unique_ptr<VertexProgramGLSL> glsl_program_;
  BufferHandle vbo_fsv_pos_;
  FineMeshFaces faces_;
  BufferHandle vbo_fsv_ranges_;
  TextureHandle tex_coeffs_;
  int32_t tex_coeffs_w_ = 0;
  int32_t tex_coeffs_h_ = 0;
  int32_t loc_tex_coeffs_ = -1;
  int32_t loc_tex_coeffs_w_ = -1;
  int32_t loc_tex_coeffs_h_ = -1;
  TextureHandle tex_cvs_;
  int32_t tex_cvs_w_ = 0;
  int32_t tex_cvs_h_ = 0;
  std::vector<float> cv_texels_;  // 4 floats per texel, tex_cvs_w_ x tex_cvs_h_ texels
  int32_t loc_tex_cvs_ = -1;
  int32_t loc_tex_cvs_w_ = -1;
  int32_t loc_tex_cvs_h_ = -1;
  int32_t max_texture_size_;
  bool state_enabled_ = false;
};

// The factory registered under '3': the context's model, capabilities and texture shader.
std::unique_ptr<IVisualization> make_tsm_visual_vt(const RendererContext& context);
