#include "visual/tsm_visual_vt.h"

#include <GL/glew.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <utility>

#include "model/two_scale_mesh.h"
#include "visual/fine_mesh_draw.h"
#include "visual/glsl_shader_loading.h"
#include "visual/renderer_context.h"
#include "visual/visualization_registry.h"

namespace {

const GLvoid* buffer_offset(size_t bytes) { return reinterpret_cast<const GLvoid*>(bytes); }

bool texture_is_resident(GLuint texture) {
  if (texture == 0) return false;
  GLboolean resident = GL_FALSE;
  return glAreTexturesResident(1, &texture, &resident) == GL_TRUE;
}

}  // namespace

FloatTextureSize float_texture_size(uint64_t count, int32_t max_texture_size) {
  assert(max_texture_size > 0 && "a texture has at least one column");
  FloatTextureSize size;
  size.width = max_texture_size;
  const uint64_t height = count / static_cast<uint64_t>(max_texture_size) + 1;
  const uint64_t largest = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  size.height = static_cast<int32_t>(height < largest ? height : largest);
  size.fits = height <= static_cast<uint64_t>(max_texture_size);
  return size;
}

TSMVisualVT::TSMVisualVT(TwoScaleMesh* mesh, const GlCapabilities& caps,
                         std::optional<std::string> shader_name, int32_t max_texture_size,
                         const RendererConsole& console)
    : model_(mesh),
      caps_(caps),
      shader_name_(std::move(shader_name)),
      console_(console),
      max_texture_size_(max_texture_size) {
  assert(mesh != nullptr && "a renderer needs a model");
}

TSMVisualVT::~TSMVisualVT() {
  disable_state();
  if (glsl_program_) {
    glsl_program_->unbind();
    glsl_program_.reset();
  }
}

InitOutcome TSMVisualVT::init() {
  // The design has this renderer stay silent when its option is missing.
  if (!shader_name_) return InitOutcome::failed("no texture shader was named (-vst)");
  if (!caps_.glsl_vertex_shader) {
    return console_.report(
        InitStatus::kUnsupported,
        "ERROR: GLSL vertex shaders (GL_ARB_shader_objects, GL_ARB_vertex_shader) are not "
        "supported; the vertex texture renderer cannot run.\n");
  }
  if (!caps_.texture_float || !caps_.multitexture) {
    return console_.report(InitStatus::kUnsupported,
                           "ERROR: The vertex texture renderer needs 32-bit float textures "
                           "(GL_ARB_texture_float) and GL_ARB_multitexture.\n");
  }
  const int vertex_texture_units = caps_.max_vertex_texture_image_units;
  if (vertex_texture_units < 2) {
    return console_.report(InitStatus::kUnsupported,
                           "ERROR: The vertex texture renderer fetches from 2 textures in the "
                           "vertex stage; this GL implementation offers %d.\n",
                           vertex_texture_units);
  }

  const InitOutcome source = load_vertex_shader_source(*shader_name_, glsl_program_, console_);
  if (!source.ok()) return source;
  if (!glsl_program_->compile_and_link(caps_)) {
    return console_.report(InitStatus::kFailed,
                           "ERROR: Compilation/linking of the vertex program failed!Dump the "
                           "source for more information.\n");
  }
  return build_gpu_data();
}

InitOutcome TSMVisualVT::build_gpu_data() {
  const TwoScaleMesh& model = *model_;
  const size_t n = model.fine_vertices.size();
  {
    std::vector<float> positions(4 * n);
    model.fill_unit_x(positions.data());
    vbo_fsv_pos_ = BufferHandle::create();
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vbo_fsv_pos_.get());
    glBufferDataARB(GL_ARRAY_BUFFER_ARB,
                    static_cast<GLsizeiptrARB>(positions.size() * sizeof(float)), positions.data(),
                    GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  }

  faces_.create(model);

  // A list that does not fit is a texture size limit of the GL.
  if (!build_coeff_texture()) {
    return console_.report(InitStatus::kUnsupported,
                           "Failed to create the displacements texture. Dimensions: (%d, %d).\n",
                           tex_coeffs_w_, tex_coeffs_h_);
  }
  if (!build_cv_texture()) {
    return console_.report(InitStatus::kUnsupported,
                           "Failed to create the control vertices texture. Dimensions: (%d, %d).\n",
                           tex_cvs_w_, tex_cvs_h_);
  }

  // Spare texels after the control vertices stay (0, 0, 0, 0); the shader never reads them.
  cv_texels_.assign(4 * static_cast<size_t>(tex_cvs_w_) * static_cast<size_t>(tex_cvs_h_), 0.0f);
  float* t = cv_texels_.data();
  for (const Vec3f& p : model.control_vertices) {
    *t++ = p.x;
    *t++ = p.y;
    *t++ = p.z;
    *t++ = 1.0f;
  }
  enable_state();
  return InitOutcome::success();
}

bool TSMVisualVT::build_coeff_texture() {
  const TwoScaleMesh& model = *model_;
  const size_t n = model.fine_vertices.size();
  const uint64_t count = model.count_coefficients().total;
  if (count > kMaxAddressableTexels) {
    // Beside the creation message that follows: why this list cannot be a texture.
    console_.print(
        "ERROR: %llu coefficients exceed the %llu texels that float texel indices can address "
        "exactly.\n",
        static_cast<unsigned long long>(count),
        static_cast<unsigned long long>(kMaxAddressableTexels));
    const FloatTextureSize size = float_texture_size(count, texture_width());
    tex_coeffs_w_ = size.width;
    tex_coeffs_h_ = size.height;
    return false;
  }

  std::vector<float> texels;
  texels.reserve(4 * count);
  std::vector<int32_t> ranges;
  ranges.reserve(2 * n);
  for (const FineScaleVertex& v : model.fine_vertices) {
    ranges.push_back(static_cast<int32_t>(texels.size() / 4));
    for (const CVCoefficient& c : v.coefficients) {
      texels.push_back(static_cast<float>(c.cv));
      texels.push_back(c.w_pt);
      texels.push_back(c.w_du);
      texels.push_back(c.w_dv);
    }
    ranges.push_back(static_cast<int32_t>(texels.size() / 4));
  }

  vbo_fsv_ranges_ = BufferHandle::create();
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vbo_fsv_ranges_.get());
  glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(ranges.size() * sizeof(int32_t)),
                  ranges.data(), GL_STATIC_DRAW_ARB);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);

  tex_coeffs_ = create_float_texture(texels, tex_coeffs_w_, tex_coeffs_h_);
  return bool(tex_coeffs_);
}

bool TSMVisualVT::build_cv_texture() {
  const std::vector<Vec3f>& cvs = model_->control_vertices;
  std::vector<float> texels;
  texels.reserve(4 * cvs.size());
  for (const Vec3f& p : cvs) {
    texels.push_back(p.x);
    texels.push_back(p.y);
    texels.push_back(p.z);
    texels.push_back(1.0f);
  }
  tex_cvs_ = create_float_texture(texels, tex_cvs_w_, tex_cvs_h_);
  return bool(tex_cvs_);
}

int32_t TSMVisualVT::texture_width() const {
  int32_t max_size = caps_.max_texture_size;
  if (max_texture_size_ > 0 && max_texture_size_ < max_size) max_size = max_texture_size_;
  return max_size > 0 ? max_size : 1;
}

TextureHandle TSMVisualVT::create_float_texture(const std::vector<float>& texels, int32_t& width,
                                                int32_t& height) const {
  const FloatTextureSize size = float_texture_size(texels.size() / 4, texture_width());
  width = size.width;
  height = size.height;
  if (!size.fits) return {};

  std::vector<float> image(4 * static_cast<size_t>(width) * static_cast<size_t>(height), 0.0f);
  std::copy(texels.begin(), texels.end(), image.begin());
  TextureHandle texture = TextureHandle::create();
  glBindTexture(GL_TEXTURE_2D, texture.get());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F_ARB, width, height, 0, GL_RGBA, GL_FLOAT, image.data());
  // A texture the driver cannot hold raises GL_OUT_OF_MEMORY, which the renderer builder
  // finds after init and turns into a failure.
  // render binds the textures it needs; nothing stays bound on the unit meanwhile.
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

void TSMVisualVT::enable_state() {
  glsl_program_->bind();
  loc_tex_coeffs_ = glsl_program_->uniform_location("tex_coeffs");
  loc_tex_coeffs_w_ = glsl_program_->uniform_location("tex_coeffs_w");
  loc_tex_coeffs_h_ = glsl_program_->uniform_location("tex_coeffs_h");
  glUniform1iARB(loc_tex_coeffs_, 0);
  glUniform1fARB(loc_tex_coeffs_w_, static_cast<float>(tex_coeffs_w_));
  glUniform1fARB(loc_tex_coeffs_h_, static_cast<float>(tex_coeffs_h_));
  loc_tex_cvs_ = glsl_program_->uniform_location("tex_cvs");
  loc_tex_cvs_w_ = glsl_program_->uniform_location("tex_cvs_w");
  loc_tex_cvs_h_ = glsl_program_->uniform_location("tex_cvs_h");
  glUniform1iARB(loc_tex_cvs_, 1);
  glUniform1fARB(loc_tex_cvs_w_, static_cast<float>(tex_cvs_w_));
  glUniform1fARB(loc_tex_cvs_h_, static_cast<float>(tex_cvs_h_));
  // The ranges must arrive as set 0 whatever client unit the previous renderer left active.
  glClientActiveTextureARB(GL_TEXTURE0_ARB);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  state_enabled_ = true;
}

void TSMVisualVT::disable_state() {
  if (glsl_program_) glsl_program_->unbind();
  // Arrays are enabled and textures bound only once enable_state ran; before that the
  // multitexture entry points may not even exist.
  if (!state_enabled_) return;
  state_enabled_ = false;
  glClientActiveTextureARB(GL_TEXTURE0_ARB);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Unit 0 ends active, as the fixed state has it, so the next renderer starts from there.
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void TSMVisualVT::render(int polygon_mode) {
  if (!state_enabled_) return;
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glBindTexture(GL_TEXTURE_2D, tex_coeffs_.get());
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glBindTexture(GL_TEXTURE_2D, tex_cvs_.get());

  float* t = cv_texels_.data();
  for (const Vec3f& p : model_->control_vertices) {
    t[0] = p.x;
    t[1] = p.y;
    t[2] = p.z;
    t += 4;
  }
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tex_cvs_w_, tex_cvs_h_, GL_RGBA, GL_FLOAT,
                  cv_texels_.data());

  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vbo_fsv_pos_.get());
  glVertexPointer(4, GL_FLOAT, 0, buffer_offset(0));
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vbo_fsv_ranges_.get());
  glTexCoordPointer(2, GL_INT, 0, buffer_offset(0));
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);

  faces_.draw(polygon_mode);
}

void TSMVisualVT::dump() {
  console_.print("Coefficients' texture is %sresident.\n",
                 texture_is_resident(tex_coeffs_.get()) ? "" : "NOT ");
  console_.print("Control vertices' texture is %sresident.\n",
                 texture_is_resident(tex_cvs_.get()) ? "" : "NOT ");
  std::fflush(console_.out);
}

std::unique_ptr<IVisualization> make_tsm_visual_vt(const RendererContext& context) {
  return std::make_unique<TSMVisualVT>(context.mesh, *context.caps, context.programs.texture_shader,
                                       0, context.console);
}

static const bool registered =
    register_visualization('3', &make_tsm_visual_vt, "GLSL vertex textures");
// Its inputs carry no displacement and no tangents: it draws the foot surface.
static const bool reference_declared =
    declare_validation_reference('3', {.surface = ValidationReference::Surface::kFootSurface});
static const bool lighting_declared = declare_vertex_lighting('3', VertexLighting::kOwnShader);
