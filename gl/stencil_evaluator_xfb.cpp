#include "gl/stencil_evaluator_xfb.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

namespace {

const char* const kAccessors = R"(
uniform usamplerBuffer slices_tex;
uniform samplerBuffer weights_tex;
uniform usamplerBuffer indices_tex;
uniform samplerBuffer fields_tex;
uniform uint row_base;
uniform uint index_base;
uint slice_entry(uint i) { return texelFetch(slices_tex, int(i)).x; }
vec4 weight4(uint t) { return texelFetch(weights_tex, int(t)); }
uint cv_index(uint e) { return texelFetch(indices_tex, int(e)).x; }
vec4 field4(uint t) { return texelFetch(fields_tex, int(t)); }
#ifdef CONTROL_VERTEX_COLUMNS
uniform sampler2D cvs_tex;
vec3 control_vertex(uint i) {
  return texelFetch(cvs_tex, ivec2(int(i % CONTROL_VERTEX_COLUMNS), int(i / CONTROL_VERTEX_COLUMNS)), 0).xyz;
}
#else
uniform samplerBuffer cvs_tex;
vec3 control_vertex(uint i) { return texelFetch(cvs_tex, int(i)).xyz; }
#endif
)";

const char* const kSamplers[5] = {"slices_tex", "weights_tex", "indices_tex", "fields_tex",
                                  "cvs_tex"};

// The main function: quad gl_VertexID of the chunk, its outputs in o0, o1, ...
std::string main_text(StencilOutput output) {
  const int vectors = int(stencil_output_floats(output));
  std::string text;
  for (int i = 0; i < vectors; ++i) text += "out vec4 o" + std::to_string(i) + ";\n";
  text += "void main() {\n  uint q = uint(gl_VertexID);\n  Sums f = quad_sums(q);\n";
  if (output == StencilOutput::kPositionNormal)
    text += "  vec4 px, py, pz, nx, ny, nz;\n  quad_rule(q, f, px, py, pz, nx, ny, nz);\n";
  text += pack_quad_outputs(output, [](int i, const std::string& value) {
    return "  o" + std::to_string(i) + " = " + value + ";\n";
  });
  return text + "}\n";
}

}  // namespace

// One point per quad of fine vertices (half a slice), drawn with rasterisation off; the shader
// reads the table and the control vertices from buffer textures and writes four vertices'
// worth. A table larger than a buffer texture is drawn one chunk per draw; control vertices
// beyond one buffer texture are read from the rows of a 2D texture.
InitOutcome StencilEvaluatorXfb::init(const GlCapabilities& caps, const CompactStencilTable& table,
                                      StencilOutput output) {
  assert(program_.id() == 0 && "init runs once");
  if (!caps.glsl_330) {
    return InitOutcome::unsupported(
        "the vertex-shader stencil evaluator needs GL 3.3 (buffer textures, transform "
        "feedback)");
  }
  const int components = 4 * int(stencil_output_floats(output));
  if (caps.max_vertex_texture_image_units < 5) {
    return InitOutcome::unsupported(
        "the vertex-shader stencil evaluator reads 5 buffer textures, more than the limit of " +
        std::to_string(caps.max_vertex_texture_image_units) + " vertex texture units");
  }
  if (caps.max_transform_feedback_interleaved_components < components ||
      caps.max_vertex_output_components < components) {
    return InitOutcome::unsupported(
        "the vertex-shader stencil evaluator captures " + std::to_string(components) +
        " components per point, more than the limit of " +
        std::to_string(std::min(caps.max_transform_feedback_interleaved_components,
                                caps.max_vertex_output_components)) +
        " (transform feedback or vertex output components)");
  }
  const size_t texels = size_t(std::max(caps.max_texture_buffer_size, 0));
  // Control vertices beyond one buffer texture go into the rows of a 2D texture.
  const size_t n_cv = table.control_vertex_count();
  const size_t side = size_t(std::max(caps.max_texture_size, 1));
  cv_columns_ = n_cv > texels ? uint32_t(side) : 0;
  if (n_cv > texels && (n_cv + side - 1) / side > side) {
    return InitOutcome::unsupported("the model's " + std::to_string(n_cv) +
                                    " control vertices exceed the buffer texture limit of " +
                                    std::to_string(texels) + " texels and the texture size of " +
                                    std::to_string(side) + " x " + std::to_string(side));
  }
  output_ = output;
  const uint32_t index_bytes = table.index_bytes();
  const bool fields = output == StencilOutput::kPositionNormal;
  // Texels per array: one per slice word and per index, 16 bytes of weights or fields.
  const auto fits = [=](const StencilTableBuffers::ChunkBytes& b) {
    return b.slices / 4 <= texels && b.weights / 16 <= texels &&
           b.indices / index_bytes <= texels && (!fields || b.fields / 16 <= texels);
  };
  if (InitOutcome up = buffers_.upload(
          table, fits, "the buffer texture limit of " + std::to_string(texels) + " texels");
      !up.ok())
    return up;
  tail_.bind();
  tail_.set_data(GLsizeiptr(4 * stencil_output_floats(output) * sizeof(float)), nullptr,
                 GL_STREAM_COPY);
  tail_.unbind();
  const std::string rows =
      cv_columns_ > 0 ? "#define CONTROL_VERTEX_COLUMNS " + std::to_string(cv_columns_) + "u\n"
                      : "";
  const std::string vertex =
      std::string("#version 330\n") + rows + kAccessors + kStencilGlslBody + main_text(output);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < stencil_output_floats(output); ++i) {
    // Appended rather than "o" + ...: GCC 12 warns falsely (-Wrestrict) on that sum.
    names.emplace_back("o");
    names.back() += std::to_string(i);
  }
  std::vector<const char*> varyings;
  for (const std::string& n : names) varyings.push_back(n.c_str());
  std::string why;
  if (!program_.build("stencil vertex shader", {{GL_VERTEX_SHADER, vertex.c_str()}}, varyings,
                      &why)) {
    return InitOutcome::failed(why);
  }
  locate_chunk_uniforms();
  index_format_ = index_bytes == 2 ? GLenum(GL_R16UI) : GLenum(GL_R32UI);
  glUseProgram(program_.id());
  for (int i = 0; i < 5; ++i) glUniform1i(program_.uniform_location(kSamplers[i]), i);
  glUseProgram(0);
  if (cv_columns_ > 0) {
    glActiveTexture(GL_TEXTURE4);
    cv_rows_.bind();
    cv_rows_.set_parameter(GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    cv_rows_.set_parameter(GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, GLsizei(cv_columns_),
                 GLsizei((n_cv + cv_columns_ - 1) / cv_columns_), 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
  }
  // The draw reads no attribute; a vertex array of its own keeps it apart from others'.
  vertex_array_ = VertexArrayHandle::create();
  return InitOutcome::success();
}

void StencilEvaluatorXfb::copy_control_vertex_rows() {
  // From the buffer of control vertices to the bound texture's rows, on the GL's side: the
  // full rows, then what is left of the last one. The unpack state is the default's, and is
  // left so.
  GLint row_length = 0, alignment = 4;
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers_.control_vertices.id());
  const uint32_t n = buffers_.control_vertex_count();
  const uint32_t full = n / cv_columns_, rest = n % cv_columns_;
  if (full > 0) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(cv_columns_), GLsizei(full), GL_RGBA, GL_FLOAT,
                    nullptr);
  }
  if (rest > 0) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(full), GLsizei(rest), 1, GL_RGBA, GL_FLOAT,
                    reinterpret_cast<const void*>(size_t{full} * cv_columns_ * 16));
  }
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void StencilEvaluatorXfb::evaluate(const Vec3f* control_vertices, GLuint destination) {
  assert(program_.id() != 0 && "evaluate after a successful init");
  buffers_.update_control_vertices(control_vertices);
  // An empty range cannot be bound for feedback, and there is nothing to draw.
  if (buffers_.vertex_count() == 0) return;
  const GLsizeiptr stride = GLsizeiptr(output_stride());
  glUseProgram(program_.id());
  glBindVertexArray(vertex_array_.get());
  glEnable(GL_RASTERIZER_DISCARD);
  glActiveTexture(GL_TEXTURE4);
  if (cv_columns_ > 0) {
    cv_rows_.bind();
    copy_control_vertex_rows();
  } else {
    textures_[4].bind();
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffers_.control_vertices.id());
  }
  for (const auto& chunk : buffers_.chunks()) {
    const GLenum formats[4] = {GL_R32UI, GL_RGBA32F, index_format_, GL_RGBA32F};
    const VertexBufferObject* sources[4] = {&chunk->slices, &chunk->weights, &chunk->indices,
                                            &chunk->fields};
    for (int i = 0; i < 4; ++i) {
      // Texture::bind selects no unit for unit 0, so every unit is selected here.
      glActiveTexture(GL_TEXTURE0 + i);
      textures_[i].bind();
      glTexBuffer(GL_TEXTURE_BUFFER, formats[i], sources[i]->id());
    }
    const auto [first_vertex, vertices] = place_chunk(*chunk);
    const uint32_t full_quads = vertices / 4;
    if (full_quads > 0) {
      glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, destination,
                        GLintptr(first_vertex) * stride, GLsizeiptr(full_quads) * 4 * stride);
      glBeginTransformFeedback(GL_POINTS);
      glDrawArrays(GL_POINTS, 0, GLsizei(full_quads));
      glEndTransformFeedback();
    }
    if (vertices % 4 != 0) {
      // The last quad would write past the destination: it goes to a buffer of its own, and
      // its own vertices are copied from there.
      glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, tail_.id());
      glBeginTransformFeedback(GL_POINTS);
      glDrawArrays(GL_POINTS, GLint(full_quads), 1);
      glEndTransformFeedback();
      glBindBuffer(GL_COPY_READ_BUFFER, tail_.id());
      glBindBuffer(GL_COPY_WRITE_BUFFER, destination);
      glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0,
                          GLintptr(first_vertex + 4 * full_quads) * stride,
                          GLsizeiptr(vertices % 4) * stride);
      glBindBuffer(GL_COPY_READ_BUFFER, 0);
      glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
  }
  glDisable(GL_RASTERIZER_DISCARD);
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
  glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
  glBindVertexArray(0);
  for (int i = 4; i >= 0; --i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
  }
  if (cv_columns_ > 0) {
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
  }
  glUseProgram(0);
}
