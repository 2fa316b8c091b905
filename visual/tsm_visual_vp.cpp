#include "visual/tsm_visual_vp.h"

#include <GL/glew.h>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <utility>

#include "model/two_scale_mesh.h"
#include "visual/fine_mesh_draw.h"
#include "visual/glsl_shader_loading.h"
#include "visual/renderer_context.h"
#include "visual/visualization_registry.h"

static_assert(sizeof(Vec3f) == 12, "weight triples are uploaded as packed floats");

namespace {

constexpr int kRecordFloats = 16;
constexpr GLsizei kRecordStride = kRecordFloats * sizeof(float);

const GLvoid* buffer_offset(size_t bytes) { return reinterpret_cast<const GLvoid*>(bytes); }

std::string numbered(const char* format, int i, int j) {
  char line[128];
  std::snprintf(line, sizeof line, format, i, j);
  return line;
}

std::string numbered(const char* format, int i) { return numbered(format, i, i); }

}  // namespace

TSMVisualVP::TSMVisualVP(TwoScaleMesh* mesh, const GlCapabilities& caps,
                         std::optional<std::string> shader_name, const RendererConsole& console)
    : model_(mesh), caps_(caps), shader_name_(std::move(shader_name)), console_(console) {
  assert(mesh != nullptr && "a renderer needs a model");
}

TSMVisualVP::~TSMVisualVP() {
  disable_state();
  if (glsl_program_) {
    glsl_program_->unbind();
    glsl_program_.reset();
  }
}

std::vector<std::string> TSMVisualVP::prologue_lines(int k) {
  std::vector<std::string> lines;
  lines.reserve(7 + 6 * static_cast<size_t>(k > 0 ? k : 0));
  lines.emplace_back("/* attributes and uniforms of the modified control fsv_blocks */");
  for (int i = 0; i < k; ++i) {
    lines.push_back(numbered("uniform vec3 cv%d;", i));
    lines.push_back(numbered("attribute vec3 cv_coeff%d;", i));
  }
  lines.emplace_back("/* computes the \"foot\" frame for the current vertex */");
  lines.emplace_back(
      "void calc_foot_frame_dynamic(inout vec3 foot_pt, inout vec3 foot_du, inout vec3 foot_dv)");
  lines.emplace_back("{");
  lines.emplace_back("  /* add what is dependent on the modified CVs */");
  lines.emplace_back("");
  for (int i = 0; i < k; ++i) {
    lines.push_back(numbered("  foot_pt += cv_coeff%d.x * cv%d;", i));
    lines.push_back(numbered("  foot_du += cv_coeff%d.y * cv%d;", i));
    lines.push_back(numbered("  foot_dv += cv_coeff%d.z * cv%d;", i));
    lines.emplace_back("");
  }
  lines.emplace_back("}");
  return lines;
}

std::vector<std::string> TSMVisualVP::uniform_names(int k) {
  std::vector<std::string> names;
  for (int i = 0; i < k; ++i) names.push_back(numbered("cv%d", i));
  return names;
}

std::vector<std::string> TSMVisualVP::attribute_names(int k) {
  std::vector<std::string> names;
  for (int i = 0; i < k; ++i) names.push_back(numbered("cv_coeff%d", i));
  return names;
}

InitOutcome TSMVisualVP::init() {
  if (!shader_name_) {
    return console_.report(
        InitStatus::kFailed,
        "Failed to find the name for vertex shader (attributes version).\nUsage: "
        "-vsa vertex_shader_name .\n");
  }
  if (!caps_.glsl_vertex_shader || !caps_.multitexture) {
    return console_.report(
        InitStatus::kUnsupported,
        "ERROR: The attribute shader renderer needs GL_ARB_shader_objects, GL_ARB_vertex_shader "
        "and GL_ARB_multitexture, which this GL implementation does not offer.\n");
  }

  const InitOutcome uploaded = upload_static_data();
  if (!uploaded.ok()) return uploaded;
  // Counted in 64 bits: the 32-bit sum wraps for models of a few hundred MB.
  const uint64_t n = faces_.vertex_count();
  const uint64_t bytes =
      (12ull * vbo_cv_coeffs_.size() + 64ull) * n + 4ull * uint64_t(faces_.index_count());
  console_.print("Total static memory used %.5fMb\n", static_cast<double>(bytes) / 1048576.0);

  const InitOutcome program = load_program();
  if (!program.ok()) return program;
  enable_state();
  return InitOutcome::success();
}

InitOutcome TSMVisualVP::upload_static_data() {
  const TwoScaleMesh& model = *model_;
  const size_t n = model.fine_vertices.size();
  // The foot frames live only for the upload, so that the program is built without them.
  std::vector<Vec3f> prec_foot_pt(n), prec_foot_du(n), prec_foot_dv(n);
  std::vector<std::vector<Vec3f>> cv_coeff;
  const int k = model.precompute_foot_frames(prec_foot_pt.data(), prec_foot_du.data(),
                                             prec_foot_dv.data(), cv_coeff);
  const InitOutcome limits = check_limits(k);
  if (!limits.ok()) return limits;
  upload_records(prec_foot_pt.data(), prec_foot_du.data(), prec_foot_dv.data());
  faces_.create(model);
  upload_weights(cv_coeff);
  return InitOutcome::success();
}

InitOutcome TSMVisualVP::check_limits(int k) const {
  const int max_attribs = caps_.max_vertex_attribs;
  if (max_attribs < k + 5) {
    return console_.report(InitStatus::kUnsupported,
                           "ERROR: The number of required attributes (%d) is larger than the "
                           "number of available vertex attributes (%d)!\n",
                           k + 5, max_attribs);
  }
  const int max_uniform_components = caps_.max_vertex_uniform_components;
  if (max_uniform_components < 3 * k) {
    return console_.report(InitStatus::kUnsupported,
                           "ERROR: The number of modified control fsv_blocks components (%d) is "
                           "larger than the number of available uniform vertex componenets(%d)!\n",
                           3 * k, max_uniform_components);
  }
  return InitOutcome::success();
}

void TSMVisualVP::upload_records(const Vec3f* prec_foot_pt, const Vec3f* prec_foot_du,
                                 const Vec3f* prec_foot_dv) {
  const TwoScaleMesh& model = *model_;
  const size_t n = model.fine_vertices.size();
  std::vector<float> records(n * kRecordFloats);
  float* r = records.data();
  for (size_t j = 0; j < n; ++j, r += kRecordFloats) {
    const FineScaleVertex& v = model.fine_vertices[j];
    const float record[kRecordFloats] = {
        v.tangent_u[0],    v.tangent_u[1],    v.tangent_u[2],    v.displacement,
        prec_foot_pt[j].x, prec_foot_pt[j].y, prec_foot_pt[j].z, v.tangent_v[0],
        prec_foot_du[j].x, prec_foot_du[j].y, prec_foot_du[j].z, v.tangent_v[1],
        prec_foot_dv[j].x, prec_foot_dv[j].y, prec_foot_dv[j].z, v.tangent_v[2]};
    std::memcpy(r, record, sizeof record);
  }
  vbo_fsv_static_ = BufferHandle::create();
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vbo_fsv_static_.get());
  glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(records.size() * sizeof(float)),
                  records.data(), GL_STATIC_DRAW_ARB);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void TSMVisualVP::upload_weights(const std::vector<std::vector<Vec3f>>& cv_coeff) {
  vbo_cv_coeffs_.clear();
  modified_cvs_.clear();
  for (size_t c = 0; c < cv_coeff.size(); ++c) {
    const std::vector<Vec3f>& entry = cv_coeff[c];
    if (entry.empty()) continue;
    modified_cvs_.push_back(static_cast<uint32_t>(c));
    vbo_cv_coeffs_.push_back(BufferHandle::create());
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vbo_cv_coeffs_.back().get());
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(entry.size() * sizeof(Vec3f)),
                    entry.data(), GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  }
}

InitOutcome TSMVisualVP::load_program() {
  const InitOutcome source = load_vertex_shader_source(*shader_name_, glsl_program_, console_);
  if (!source.ok()) return source;
  const int k = static_cast<int>(modified_cvs_.size());
  const std::vector<std::string> prologue = prologue_lines(k);
  glsl_program_->prepend_lines(prologue);
  if (!glsl_program_->compile_and_link(caps_)) {
    const InitOutcome failed = console_.report(
        InitStatus::kFailed,
        "ERROR: Compilation/linking of the GPU program failed! Dumping source ..\n");
    dump();
    // The driver's line numbers count the generated lines too.
    console_.print(
        "Note: the first %zu lines are generated; line N of %s is line N + %zu in the log.\n",
        prologue.size(), shader_name_->c_str(), prologue.size());
    std::fflush(console_.out);
    glsl_program_.reset();
    return failed;
  }
  glsl_program_->uniform_locations(uniform_names(k), cv_uniforms_);
  glsl_program_->attrib_locations(attribute_names(k), cv_coeff_attribs_);
  return InitOutcome::success();
}

void TSMVisualVP::enable_state() {
  glsl_program_->bind();
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vbo_fsv_static_.get());
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(4, GL_FLOAT, kRecordStride, buffer_offset(0));
  for (int u = 0; u < 3; ++u) {
    glClientActiveTextureARB(GL_TEXTURE0_ARB + u);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(4, GL_FLOAT, kRecordStride, buffer_offset(16 * (u + 1)));
  }
  for (size_t i = 0; i < cv_coeff_attribs_.size(); ++i) {
    // A weight the shader does not read was removed by the linker (location -1); GL
    // rejects that index, so its array is left alone.
    if (cv_coeff_attribs_[i] < 0) continue;
    const GLuint location = static_cast<GLuint>(cv_coeff_attribs_[i]);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vbo_cv_coeffs_[i].get());
    glEnableVertexAttribArrayARB(location);
    glVertexAttribPointerARB(location, 3, GL_FLOAT, GL_FALSE, 0, buffer_offset(0));
  }
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void TSMVisualVP::disable_state() {
  if (!glsl_program_) return;
  glsl_program_->unbind();
  glDisableClientState(GL_VERTEX_ARRAY);
  for (int u = 0; u < 3; ++u) {
    glClientActiveTextureARB(GL_TEXTURE0_ARB + u);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  // The next renderer finds the client unit where the fixed state left it.
  glClientActiveTextureARB(GL_TEXTURE0_ARB);
  for (int32_t location : cv_coeff_attribs_) {
    if (location >= 0) glDisableVertexAttribArrayARB(static_cast<GLuint>(location));
  }
}

void TSMVisualVP::render(int polygon_mode) {
  if (!glsl_program_) return;
  const std::vector<Vec3f>& cvs = model_->control_vertices;
  for (size_t i = 0; i < cv_uniforms_.size(); ++i) {
    const Vec3f& p = cvs[modified_cvs_[i]];
    glUniform3fARB(cv_uniforms_[i], p.x, p.y, p.z);
  }
  faces_.draw(polygon_mode);
}

void TSMVisualVP::dump() {
  if (glsl_program_) {
    glsl_program_->print_source();
  } else {
    console_.print("ERROR: vertex program not loaded.\n");
    std::fflush(console_.out);
  }
}

std::unique_ptr<IVisualization> make_tsm_visual_vp(const RendererContext& context) {
  return std::make_unique<TSMVisualVP>(context.mesh, *context.caps,
                                       context.programs.attribute_shader, context.console);
}

static const bool registered = register_visualization('2', &make_tsm_visual_vp, "GLSL attributes");
// Its shader lights each vertex with the fixed pipeline's formula.
static const bool lighting_declared = declare_vertex_lighting('2', VertexLighting::kOwnShader);
