// The GPU full-stencil evaluators against the CPU reference, read back from their
// destination buffers (Mesa under Xvfb).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gl/gl_capabilities.h"
#include "gl/gl_handle.h"
#include "gl/stencil_evaluator_compute.h"
#include "gl/stencil_evaluator_xfb.h"
#include "model/compact_stencil_table.h"
#include "tests/model/stencil_fixtures.h"
#include "tests/support/gl_test_context.h"

namespace {

enum class Kind { kXfb, kCompute };

const char* name_of(Kind kind) { return kind == Kind::kXfb ? "vertex shader" : "compute shader"; }

// Either evaluator behind the verbs a renderer uses.
std::unique_ptr<IGpuStencilEvaluator> make(Kind kind) {
  if (kind == Kind::kXfb) return std::make_unique<StencilEvaluatorXfb>();
  return std::make_unique<StencilEvaluatorCompute>();
}

// A buffer of bytes, read back after the evaluation.
class Destination {
 public:
  explicit Destination(size_t bytes) : bytes_(bytes), buffer_(BufferHandle::create()) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer_.get());
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  GLuint id() const { return buffer_.get(); }
  std::vector<float> read() const {
    std::vector<float> out(bytes_ / sizeof(float));
    glBindBuffer(GL_COPY_READ_BUFFER, buffer_.get());
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(bytes_), out.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return out;
  }

 private:
  size_t bytes_;
  BufferHandle buffer_;
};

// The vertices whose outputs differ from the reference by more than float rounding of a
// 16-term sum on another processor: 1e-5 of the largest component of the vertex (at least 1).
std::vector<uint32_t> mismatches(const std::vector<float>& expected,
                                 const std::vector<float>& actual, uint32_t floats) {
  std::vector<uint32_t> bad;
  for (size_t j = 0; j < expected.size() / floats; ++j) {
    float scale = 1.0f;
    for (uint32_t c = 0; c < floats; ++c)
      scale = std::max(scale, std::fabs(expected[j * floats + c]));
    for (uint32_t c = 0; c < floats; ++c) {
      const float a = actual[j * floats + c], e = expected[j * floats + c];
      if (!(std::fabs(a - e) <= 1e-5f * scale)) {
        bad.push_back(uint32_t(j));
        break;
      }
    }
  }
  return bad;
}

class StencilEvaluatorsGl : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(ensure_gl_context(&why)) << why;
    ASSERT_EQ(drain_gl_errors(), "") << "error left by an earlier test";
    caps_ = query_gl_capabilities();
  }
  void TearDown() override { EXPECT_EQ(drain_gl_errors(), ""); }

  // Evaluates table with control vertices cvs on the GPU; empty when init fails.
  std::vector<float> run(Kind kind, const GlCapabilities& caps, const CompactStencilTable& table,
                         const std::vector<Vec3f>& cvs, StencilOutput output) {
    const auto e = make(kind);
    const InitOutcome ready = e->init(caps, table, output);
    EXPECT_TRUE(ready.ok()) << name_of(kind) << ": " << ready.reason;
    if (!ready.ok()) return {};
    Destination dst(size_t{table.vertex_count()} * stencil_output_floats(output) * 4);
    e->evaluate(cvs.data(), dst.id());
    return dst.read();
  }

  // The evaluators this GL can run: the compute shader needs GL 4.3, which a GL 3.3 such as
  // softpipe lacks (its refusal is checked below).
  std::vector<Kind> kinds() const {
    std::vector<Kind> k = {Kind::kXfb};
    if (caps_.compute_shader) k.push_back(Kind::kCompute);
    return k;
  }

  GlCapabilities caps_;
};

TEST_F(StencilEvaluatorsGl, ContextOffersTheEvaluatorsOfItsVersion) {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  const int major = version[0] - '0', minor = version[2] - '0';
  EXPECT_TRUE(caps_.glsl_330) << version;
  EXPECT_EQ(caps_.compute_shader, major > 4 || (major == 4 && minor >= 3)) << version;
  EXPECT_GT(caps_.max_texture_buffer_size, 0);
  if (caps_.compute_shader) {
    EXPECT_GT(caps_.max_shader_storage_block_size, 0);
  }
}

// Both evaluators, both outputs, two frames (the control vertices move between them): the
// reference's values. The ragged torus has unequal counts, a vertex without coefficients,
// a frame without a normal and a partial last slice; scattered, its slices keep an index per
// lane; widened, its indices are 32 bits. Limits far below the table's size make both
// evaluators cut it into chunks (a draw or dispatch each), and a large storage alignment
// makes the compute evaluator bind its output ranges aligned down.
TEST_F(StencilEvaluatorsGl, MatchTheCpuReferenceFrameAfterFrame) {
  GlCapabilities small_texture = caps_, small_block = caps_, minimum = caps_;
  small_texture.max_texture_buffer_size = 200;
  // GL 3.3's smallest: the widened model's control vertices take 68 rows of a 2D texture.
  minimum.max_texture_buffer_size = 65536;
  minimum.max_texture_size = 1024;
  small_block.max_shader_storage_block_size = 3 * 1024;
  small_block.shader_storage_buffer_offset_alignment =
      std::max(caps_.shader_storage_buffer_offset_alignment, 256);
  struct Case {
    Kind kind;
    const GlCapabilities* caps;
    const char* name;
  };
  const Case cases[] = {{Kind::kXfb, &caps_, "vertex shader"},
                        {Kind::kXfb, &small_texture, "vertex shader, 200-texel buffer textures"},
                        {Kind::kXfb, &minimum, "vertex shader, GL 3.3's minimum limits"},
                        {Kind::kCompute, &caps_, "compute shader"},
                        {Kind::kCompute, &small_block, "compute shader, 3 KB storage blocks"}};
  struct Mesh {
    const char* name;
    TwoScaleMesh mesh;
  };
  const Mesh meshes[] = {{"ragged torus", ragged_torus_mesh()},
                         {"scattered", scattered(ragged_torus_mesh())},
                         {"widened", widened(scattered(ragged_torus_mesh()))}};
  for (const Mesh& m : meshes) {
    const CompactStencilTable table = compact_table_of(m.mesh);
    for (const Case& c : cases) {
      if (c.kind == Kind::kCompute && !caps_.compute_shader) continue;
      // The widened model's 69,048 control vertices exceed the small limits by design.
      if ((c.caps == &small_texture || c.caps == &small_block) &&
          m.mesh.control_vertex_count() > 1000)
        continue;
      for (StencilOutput output : {StencilOutput::kPositionNormal, StencilOutput::kFootFrame}) {
        const auto e = make(c.kind);
        const InitOutcome ready = e->init(*c.caps, table, output);
        ASSERT_TRUE(ready.ok()) << c.name << ", " << m.name << ": " << ready.reason;
        const uint32_t floats = stencil_output_floats(output);
        Destination dst(size_t{table.vertex_count()} * floats * 4);
        TwoScaleMesh moving = m.mesh;
        for (int frame = 0; frame < 2; ++frame) {
          e->evaluate(moving.control_vertices.data(), dst.id());
          const std::vector<float> got = dst.read();
          const std::vector<uint32_t> bad = mismatches(rule_outputs(moving, output), got, floats);
          EXPECT_TRUE(bad.empty())
              << c.name << ", " << m.name << ", " << floats << " floats, frame " << frame << ": "
              << bad.size() << " vertices differ, first " << (bad.empty() ? 0 : bad[0]);
          for (Vec3f& p : moving.control_vertices) p = p + Vec3f{0.1f, -0.05f, 0.2f * p.x};
        }
        EXPECT_EQ(drain_gl_errors(), "") << c.name << ", " << m.name;
      }
    }
  }
}

// A table without one coefficient must be caught by the comparison above, in the first
// slice, a middle one and the last.
TEST_F(StencilEvaluatorsGl, ADroppedCoefficientShows) {
  const TwoScaleMesh mesh = ragged_torus_mesh();
  for (Kind kind : kinds()) {
    for (uint32_t j : {2u, 150u, mesh.fine_vertex_count() - 1}) {
      const CompactStencilTable dropped = compact_table_of(without_coefficient(mesh, j, 0));
      const std::vector<float> got =
          run(kind, caps_, dropped, mesh.control_vertices, StencilOutput::kPositionNormal);
      ASSERT_FALSE(got.empty());
      const std::vector<uint32_t> bad =
          mismatches(rule_outputs(mesh, StencilOutput::kPositionNormal), got, 6);
      EXPECT_EQ(bad, std::vector<uint32_t>{j}) << name_of(kind);
    }
  }
}

// A table of 36,864 weight texels against the GL's own buffer texture limit: softpipe, which
// reports 65,536 texels but reads those from 32,768 on wrongly, must get two chunks.
TEST_F(StencilEvaluatorsGl, MatchTheReferenceAtTheGlsOwnBufferTextureLimit) {
  const TwoScaleMesh mesh =
      build_mesh(TorusModel({.cv_u = 8, .cv_v = 6, .fine_u = 64, .fine_v = 48, .amplitude = 0.05}));
  const CompactStencilTable table = compact_table_of(mesh);
  for (StencilOutput output : {StencilOutput::kPositionNormal, StencilOutput::kFootFrame}) {
    const std::vector<float> got = run(Kind::kXfb, caps_, table, mesh.control_vertices, output);
    const std::vector<uint32_t> bad =
        mismatches(rule_outputs(mesh, output), got, stencil_output_floats(output));
    EXPECT_TRUE(bad.empty()) << bad.size() << " vertices differ, first "
                             << (bad.empty() ? 0 : bad[0]);
  }
}

// The chunks: a slice of the ragged torus holds 16 rows of weights (96 RGBA texels, 1,536
// bytes) and 128 indices of 2 bytes (its vertices do not share theirs), so a 300-texel buffer
// texture or a 3 KB storage block takes two slices; without limits one chunk takes the table.
TEST_F(StencilEvaluatorsGl, ChunksFollowTheLimits) {
  if (!caps_.compute_shader) GTEST_SKIP() << "this GL has no compute shaders (GL 4.3)";
  const CompactStencilTable table = compact_table_of(ragged_torus_mesh());
  GlCapabilities small_texture = caps_, small_block = caps_;
  small_texture.max_texture_buffer_size = 300;
  small_block.max_shader_storage_block_size = 3 * 1024;
  StencilEvaluatorXfb xfb, xfb_small;
  StencilEvaluatorCompute compute, compute_small;
  ASSERT_TRUE(xfb.init(caps_, table, StencilOutput::kPositionNormal).ok());
  ASSERT_TRUE(xfb_small.init(small_texture, table, StencilOutput::kPositionNormal).ok());
  ASSERT_TRUE(compute.init(caps_, table, StencilOutput::kPositionNormal).ok());
  ASSERT_TRUE(compute_small.init(small_block, table, StencilOutput::kPositionNormal).ok());
  EXPECT_EQ(xfb.chunk_count(), 1u);
  EXPECT_EQ(compute.chunk_count(), 1u);
  EXPECT_EQ(xfb_small.chunk_count(), (table.slice_count() + 1) / 2);
  EXPECT_EQ(compute_small.chunk_count(), (table.slice_count() + 1) / 2);
}

// What a renderer drawing after an evaluation relies on: no program, no vertex array, no
// discard, texture unit 0 active and no buffer left on the feedback or storage bindings.
TEST_F(StencilEvaluatorsGl, EvaluationLeavesTheDefaultState) {
  const TwoScaleMesh mesh = ragged_torus_mesh();
  const CompactStencilTable table = compact_table_of(mesh);
  auto integer = [](GLenum name) {
    GLint v = -1;
    glGetIntegerv(name, &v);
    return v;
  };
  auto indexed = [](GLenum name, GLuint i) {
    GLint v = -1;
    glGetIntegeri_v(name, i, &v);
    return v;
  };
  for (Kind kind : kinds()) {
    const auto e = make(kind);
    const InitOutcome ready = e->init(caps_, table, StencilOutput::kPositionNormal);
    ASSERT_TRUE(ready.ok()) << ready.reason;
    Destination dst(size_t{table.vertex_count()} * 24);
    e->evaluate(mesh.control_vertices.data(), dst.id());
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0) << name_of(kind);
    EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING), 0) << name_of(kind);
    EXPECT_FALSE(glIsEnabled(GL_RASTERIZER_DISCARD)) << name_of(kind);
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0) << name_of(kind);
    EXPECT_EQ(indexed(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, 0), 0) << name_of(kind);
    EXPECT_EQ(integer(GL_COPY_READ_BUFFER_BINDING), 0) << name_of(kind);
    EXPECT_EQ(integer(GL_COPY_WRITE_BUFFER_BINDING), 0) << name_of(kind);
    for (GLuint unit = 0; unit < 5; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      EXPECT_EQ(integer(GL_TEXTURE_BINDING_BUFFER), 0) << name_of(kind) << ", unit " << unit;
    }
    glActiveTexture(GL_TEXTURE0);
    if (!caps_.compute_shader) continue;  // no storage buffers to look at
    for (GLuint binding = 0; binding <= 6; ++binding) {
      EXPECT_EQ(indexed(GL_SHADER_STORAGE_BUFFER_BINDING, binding), 0)
          << name_of(kind) << ", binding " << binding;
    }
    EXPECT_EQ(integer(GL_SHADER_STORAGE_BUFFER_BINDING), 0) << name_of(kind);
  }
}

TEST_F(StencilEvaluatorsGl, ModelWithoutFineVerticesEvaluatesToNothing) {
  TwoScaleMesh mesh;
  mesh.control_vertices = {{1, 2, 3}};
  const CompactStencilTable table = compact_table_of(mesh);
  for (Kind kind : kinds()) {
    const auto e = make(kind);
    const InitOutcome ready = e->init(caps_, table, StencilOutput::kPositionNormal);
    ASSERT_TRUE(ready.ok()) << ready.reason;
    Destination dst(16);
    e->evaluate(mesh.control_vertices.data(), dst.id());
    EXPECT_EQ(drain_gl_errors(), "") << name_of(kind);
  }
}

// Each limit the evaluators rely on, held to the value the GL reports: one line naming it.
TEST_F(StencilEvaluatorsGl, RefuseWithAReasonWhereACapabilityOrLimitFallsShort) {
  const CompactStencilTable table = compact_table_of(ragged_torus_mesh());
  struct Case {
    const char* name;
    Kind kind;
    void (*change)(GlCapabilities&);
    const char* reason;
  };
  const Case cases[] = {
      {"no GL 3.3", Kind::kXfb, [](GlCapabilities& c) { c.glsl_330 = false; }, "needs GL 3.3"},
      {"one slice over a buffer texture", Kind::kXfb,
       [](GlCapabilities& c) { c.max_texture_buffer_size = 90; },
       "slice 0 of the stencil table alone exceeds the buffer texture limit of 90 texels"},
      {"control vertices over a buffer texture and a 2D texture", Kind::kXfb,
       [](GlCapabilities& c) {
         c.max_texture_buffer_size = 40;
         c.max_texture_size = 6;
       },
       "48 control vertices exceed the buffer texture limit of 40 texels and the texture size of "
       "6 x 6"},
      {"few vertex texture units", Kind::kXfb,
       [](GlCapabilities& c) { c.max_vertex_texture_image_units = 4; },
       "limit of 4 vertex texture units"},
      {"few feedback components", Kind::kXfb,
       [](GlCapabilities& c) { c.max_transform_feedback_interleaved_components = 20; },
       "captures 24 components per point, more than the limit of 20"},
      {"few vertex outputs", Kind::kXfb,
       [](GlCapabilities& c) { c.max_vertex_output_components = 16; }, "more than the limit of 16"},
      {"no GL 4.3", Kind::kCompute, [](GlCapabilities& c) { c.compute_shader = false; },
       "needs GL 4.3"},
      {"one slice over a storage block", Kind::kCompute,
       [](GlCapabilities& c) { c.max_shader_storage_block_size = 1000; },
       "alone exceeds the storage block size of 1000 bytes"},
      {"small work groups", Kind::kCompute,
       [](GlCapabilities& c) { c.max_compute_work_group_invocations = 32; },
       "invocations per work group, more than the limit of 32"},
      {"narrow work groups", Kind::kCompute,
       [](GlCapabilities& c) { c.max_compute_work_group_size_x = 16; },
       "more than the limit of 16"},
      {"few storage blocks", Kind::kCompute,
       [](GlCapabilities& c) { c.max_compute_shader_storage_blocks = 6; },
       "binds 7 storage blocks, more than the limit of 6"},
  };
  for (const Case& c : cases) {
    GlCapabilities caps = caps_;
    c.change(caps);
    const auto e = make(c.kind);
    const InitOutcome refused = e->init(caps, table, StencilOutput::kPositionNormal);
    EXPECT_EQ(refused.status, InitStatus::kUnsupported) << c.name;
    // Without GL 4.3 the missing version is named before any limit.
    const char* reason =
        c.kind == Kind::kCompute && !caps_.compute_shader ? "needs GL 4.3" : c.reason;
    EXPECT_NE(refused.reason.find(reason), std::string::npos) << c.name << ": " << refused.reason;
    EXPECT_EQ(refused.reason.find('\n'), std::string::npos) << c.name;
  }
}

}  // namespace
