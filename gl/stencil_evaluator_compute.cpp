#include "gl/stencil_evaluator_compute.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace {

constexpr GLuint kBindings = 7;

const char* const kAccessors = R"(
layout(std430, binding = 0) readonly buffer Slices { uint slices[]; };
layout(std430, binding = 1) readonly buffer Weights { vec4 weights[]; };
layout(std430, binding = 2) readonly buffer Indices { uint indices[]; };
layout(std430, binding = 3) readonly buffer Fields { vec4 fields[]; };
layout(std430, binding = 4) readonly buffer Cvs { vec4 cvs[]; };
layout(std430, binding = 5) writeonly buffer Outputs { vec4 outputs[]; };
layout(std430, binding = 6) writeonly buffer OutputFloats { float output_floats[]; };
uniform uint row_base;
uniform uint index_base;
uniform uint quad_count;
uniform uint vertex_count;
uniform uint output_base;
uint slice_entry(uint i) { return slices[i]; }
vec4 weight4(uint t) { return weights[t]; }
#ifdef NARROW_INDICES
uint cv_index(uint e) { return (indices[e >> 1u] >> ((e & 1u) * 16u)) & 0xFFFFu; }
#else
uint cv_index(uint e) { return indices[e]; }
#endif
vec4 field4(uint t) { return fields[t]; }
vec3 control_vertex(uint i) { return cvs[i].xyz; }
)";

// The main function: quad q of the chunk; a quad with fewer than 4 vertices writes only
// theirs, float by float.
std::string main_text(StencilOutput output) {
  const uint32_t floats = stencil_output_floats(output);
  std::string text =
      "void main() {\n  uint q = gl_GlobalInvocationID.x;\n  if (q >= quad_count) return;\n"
      "  Sums f = quad_sums(q);\n";
  if (output == StencilOutput::kPositionNormal)
    text += "  vec4 px, py, pz, nx, ny, nz;\n  quad_rule(q, f, px, py, pz, nx, ny, nz);\n";
  text += "  uint o = output_base + " + std::to_string(floats) + "u * q;\n";
  text += "  if (4u * q + 4u <= vertex_count) {\n";
  text += pack_quad_outputs(output, [](int i, const std::string& value) {
    return "    outputs[o + " + std::to_string(i) + "u] = " + value + ";\n";
  });
  text += "    return;\n  }\n  vec4 v;\n";
  text += pack_quad_outputs(output, [floats](int i, const std::string& value) {
    std::string s = "  v = " + value + ";\n";
    for (int c = 0; c < 4; ++c) {
      const uint32_t f = uint32_t(4 * i + c);  // float f of the quad: lane f / floats
      s += "  if (4u * q + " + std::to_string(f / floats) +
           "u < vertex_count) output_floats[4u * o + " + std::to_string(f) + "u] = v[" +
           std::to_string(c) + "];\n";
    }
    return s;
  });
  return text + "}\n";
}

}  // namespace

// One invocation per quad of fine vertices (half a slice), writing by vec4s; a table larger
// than one storage block, or than one dispatch's work groups, is evaluated one chunk per
// dispatch. Per frame only the control vertices travel.
InitOutcome StencilEvaluatorCompute::init(const GlCapabilities& caps,
                                          const CompactStencilTable& table, StencilOutput output) {
  assert(program_.id() == 0 && "init runs once");
  if (!caps.compute_shader) {
    return InitOutcome::unsupported(
        "the compute-shader stencil evaluator needs GL 4.3 (compute shaders, storage "
        "buffers)");
  }
  if (caps.max_compute_work_group_size_x < int(kGroupQuads) ||
      caps.max_compute_work_group_invocations < int(kGroupQuads)) {
    return InitOutcome::unsupported(
        "the compute-shader stencil evaluator runs " + std::to_string(kGroupQuads) +
        " invocations per work group, more than the limit of " +
        std::to_string(
            std::min(caps.max_compute_work_group_size_x, caps.max_compute_work_group_invocations)));
  }
  if (caps.max_compute_shader_storage_blocks < int(kBindings)) {
    return InitOutcome::unsupported("the compute-shader stencil evaluator binds " +
                                    std::to_string(kBindings) +
                                    " storage blocks, more than the limit of " +
                                    std::to_string(caps.max_compute_shader_storage_blocks));
  }
  output_ = output;
  const size_t block = size_t(std::max<long long>(caps.max_shader_storage_block_size, 0));
  output_alignment_ = size_t(std::max(caps.shader_storage_buffer_offset_alignment, 16));
  if (size_t{table.control_vertex_count()} * 16 > block) {
    return InitOutcome::unsupported("the model's " + std::to_string(table.control_vertex_count()) +
                                    " control vertices exceed the storage block size of " +
                                    std::to_string(block) + " bytes");
  }
  const size_t stride = stencil_output_floats(output) * sizeof(float);
  const size_t max_quads =
      size_t{kGroupQuads} * size_t(std::max(caps.max_compute_work_group_count_x, 0));
  const bool fields = output == StencilOutput::kPositionNormal;
  const size_t slack = output_alignment_;  // the output range starts aligned down
  const auto fits = [=](const StencilTableBuffers::ChunkBytes& b) {
    const size_t slices = b.slices / 8 - 1;
    return b.slices <= block && b.weights <= block && b.indices <= block &&
           (!fields || b.fields <= block) && slices * 8 * stride + slack <= block &&
           slices * 2 <= max_quads;
  };
  const InitOutcome uploaded = buffers_.upload(
      table, fits,
      "the storage block size of " + std::to_string(block) + " bytes or the work group count of " +
          std::to_string(caps.max_compute_work_group_count_x));
  if (!uploaded.ok()) return uploaded;
  const std::string compute = std::string("#version 430\nlayout(local_size_x = ") +
                              std::to_string(kGroupQuads) + ") in;\n" +
                              (table.index_bytes() == 2 ? "#define NARROW_INDICES 1\n" : "") +
                              kAccessors + kStencilGlslBody + main_text(output);
  std::string why;
  if (!program_.build("stencil compute shader", {{GL_COMPUTE_SHADER, compute.c_str()}}, {}, &why))
    return InitOutcome::failed(why);
  locate_chunk_uniforms();
  quad_count_location_ = program_.uniform_location("quad_count");
  vertex_count_location_ = program_.uniform_location("vertex_count");
  output_base_location_ = program_.uniform_location("output_base");
  return InitOutcome::success();
}

void StencilEvaluatorCompute::evaluate(const Vec3f* control_vertices, GLuint destination) {
  assert(program_.id() != 0 && "evaluate after a successful init");
  buffers_.update_control_vertices(control_vertices);
  if (buffers_.vertex_count() == 0) return;
  const size_t stride = output_stride();
  glUseProgram(program_.id());
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, buffers_.control_vertices.id());
  for (const auto& chunk : buffers_.chunks()) {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, chunk->slices.id());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, chunk->weights.id());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, chunk->indices.id());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, chunk->fields.id());
    const auto [first_vertex, vertices] = place_chunk(*chunk);
    const size_t start = size_t{first_vertex} * stride;
    const size_t aligned = start / output_alignment_ * output_alignment_;
    const size_t end = size_t{first_vertex + vertices} * stride;
    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 5, destination, GLintptr(aligned),
                      GLsizeiptr(end - aligned));
    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 6, destination, GLintptr(aligned),
                      GLsizeiptr(end - aligned));
    const uint32_t quads = (vertices + 3) / 4;
    glUniform1ui(quad_count_location_, quads);
    glUniform1ui(vertex_count_location_, vertices);
    glUniform1ui(output_base_location_, uint32_t((start - aligned) / 16));
    glDispatchCompute((quads + kGroupQuads - 1) / kGroupQuads, 1, 1);
  }
  // The destination is drawn from (vertex pulls) or read back (glGetBufferSubData, maps).
  glMemoryBarrier(GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
  for (GLuint binding = 0; binding < kBindings; ++binding) {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, 0);
  }
  glUseProgram(0);
}
