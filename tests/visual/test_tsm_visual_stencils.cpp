// The full-stencil renderers '4' (CPU), '5' (transform feedback) and '7' (compute shader) on
// the real GL: their vertex buffers read back against the CPU reference evaluate_stencils,
// their refusals, and their pictures against the CPU renderer '1'.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gl/stencil_evaluator_compute.h"
#include "gl/stencil_evaluator_xfb.h"
#include "model/stencil_table.h"
#include "tests/model/stencil_fixtures.h"
#include "tests/support/gl_test_context.h"
#include "tests/visual/test_tsm_visual_vp_fixtures.h"
#include "visual/tsm_visual_stencils_cpu.h"
#include "visual/tsm_visual_stencils_gpu.h"

namespace {

using glsl_test::animated_picture;

class FullStencilRendererTest : public glsl_test::GlslRendererTest {};

// One of the three renderers, as its factory makes it, with access to its vertex buffer.
struct Renderer {
  std::unique_ptr<IVisualization> visualization;
  GLuint (*buffer_of)(IVisualization&);
  const std::vector<uint32_t>& (*order_of)(IVisualization&);
};

GLuint cpu_buffer(IVisualization& v) {
  return static_cast<TSMVisualStencilsCPU&>(v).vertex_buffer();
}
GLuint gpu_buffer(IVisualization& v) {
  return static_cast<TSMVisualStencilsGPU&>(v).vertex_buffer();
}
const std::vector<uint32_t>& cpu_order(IVisualization& v) {
  return static_cast<TSMVisualStencilsCPU&>(v).vertex_order();
}
const std::vector<uint32_t>& gpu_order(IVisualization& v) {
  return static_cast<TSMVisualStencilsGPU&>(v).vertex_order();
}

enum class Kind { kCpuOneThread, kCpuAllThreads, kXfb, kCompute };

Renderer make(Kind kind, TwoScaleMesh* mesh, const GlCapabilities& caps) {
  switch (kind) {
    case Kind::kCpuOneThread:
      return {std::make_unique<TSMVisualStencilsCPU>(mesh, caps, 1), cpu_buffer, cpu_order};
    case Kind::kCpuAllThreads:
      return {std::make_unique<TSMVisualStencilsCPU>(mesh, caps, 0), cpu_buffer, cpu_order};
    case Kind::kXfb:
      return {std::make_unique<TSMVisualStencilsGPU>('5', mesh, caps,
                                                     std::make_unique<StencilEvaluatorXfb>()),
              gpu_buffer, gpu_order};
    case Kind::kCompute:
      return {std::make_unique<TSMVisualStencilsGPU>('7', mesh, caps,
                                                     std::make_unique<StencilEvaluatorCompute>()),
              gpu_buffer, gpu_order};
  }
  return {};
}

// The renderer's vertex buffer in the model's vertex order (6 floats per vertex).
std::vector<float> model_order(const std::vector<float>& buffer,
                               const std::vector<uint32_t>& vertex_order) {
  if (vertex_order.empty()) return buffer;
  std::vector<float> out(buffer.size());
  for (size_t p = 0; p < vertex_order.size(); ++p)
    std::copy_n(&buffer[6 * p], 6, &out[6 * size_t{vertex_order[p]}]);
  return out;
}

std::vector<float> read_buffer(GLuint buffer, size_t floats) {
  std::vector<float> out(floats);
  glBindBuffer(GL_COPY_READ_BUFFER, buffer);
  glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(floats * sizeof(float)), out.data());
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  return out;
}

// The vertices whose position or normal differs from the reference: by any bit when exact,
// else by more than 1e-5 of the vertex's largest component (at least 1), float rounding of a
// 16-term sum in another order or with fused multiply-adds on the GPU.
std::vector<uint32_t> mismatches(const std::vector<float>& expected,
                                 const std::vector<float>& actual, bool exact) {
  std::vector<uint32_t> bad;
  for (size_t j = 0; j < expected.size() / 6; ++j) {
    const float* e = expected.data() + 6 * j;
    const float* a = actual.data() + 6 * j;
    bool same = true;
    if (exact) {
      same = std::memcmp(e, a, 6 * sizeof(float)) == 0;
    } else {
      float scale = 1.0f;
      for (int c = 0; c < 6; ++c) scale = std::max(scale, std::fabs(e[c]));
      for (int c = 0; c < 6; ++c) same = same && std::fabs(a[c] - e[c]) <= 1e-5f * scale;
    }
    if (!same) bad.push_back(uint32_t(j));
  }
  return bad;
}

struct Case {
  const char* name;
  Kind kind;
  bool exact;
  bool persistent_mapping = true;  // false: the GL's capabilities without it
};

// Renderer 7 needs GL 4.3, which a GL 3.3 such as softpipe lacks; its refusal there is
// checked by MissingCapabilityRefusesWithOneLineAndNoGlName.
bool runs_here(Kind kind) {
  return kind != Kind::kCompute || test_gl_capabilities().compute_shader;
}
bool runs_here(char key) { return runs_here(key == '7' ? Kind::kCompute : Kind::kXfb); }
const Case kCases[] = {
    {"4 CPU full stencils, one thread", Kind::kCpuOneThread, true},
    {"4 CPU full stencils, every core", Kind::kCpuAllThreads, true},
    {"4 CPU full stencils, one thread, no persistent mapping", Kind::kCpuOneThread, true, false},
    {"5 transform feedback", Kind::kXfb, false},
    {"7 compute shader", Kind::kCompute, false},
};

// Draws two frames of the renderer built from `built_from`, moving every control vertex in
// between, and returns the vertices that differ from the reference over `reference`'s
// coefficients (which shares the control vertices).
std::vector<uint32_t> frames_against_reference(const Case& c, TwoScaleMesh& built_from,
                                               TwoScaleMesh& reference, int polygon_mode) {
  const StencilTable table = table_of(reference);
  GlCapabilities caps = test_gl_capabilities();
  caps.persistent_mapping = caps.persistent_mapping && c.persistent_mapping;
  Renderer r = make(c.kind, &built_from, caps);
  EXPECT_TRUE(r.visualization->init().ok()) << c.name;
  if (c.kind == Kind::kCpuOneThread || c.kind == Kind::kCpuAllThreads) {
    // Where the GL maps persistently the frames are drawn while they are evaluated, by one
    // thread beside the evaluation's (one per core: the drawing thread among them).
    const bool spare = c.kind == Kind::kCpuOneThread || std::thread::hardware_concurrency() > 1;
    EXPECT_EQ(static_cast<TSMVisualStencilsCPU&>(*r.visualization).streamed(),
              caps.persistent_mapping && built_from.fine_vertex_count() > 0 && spare);
  }
  std::vector<uint32_t> bad;
  for (int frame = 0; frame < 2; ++frame) {
    r.visualization->render(polygon_mode);
    std::vector<float> expected(size_t{table.vertex_count()} * 6);
    evaluate_stencils(table, reference.control_vertices.data(), expected.data());
    const std::vector<float> got =
        model_order(read_buffer(r.buffer_of(*r.visualization), size_t{table.vertex_count()} * 6),
                    r.order_of(*r.visualization));
    for (uint32_t j : mismatches(expected, got, c.exact))
      if (std::find(bad.begin(), bad.end(), j) == bad.end()) bad.push_back(j);
    for (Vec3f& p : built_from.control_vertices) p = p + Vec3f{0.1f, -0.05f, 0.2f * p.x};
    reference.control_vertices = built_from.control_vertices;
  }
  return bad;
}

// The ragged torus has unequal coefficient counts, a vertex without coefficients, a frame
// without a normal and a partial last slice; every polygon mode evaluates alike.
TEST_F(FullStencilRendererTest, VertexBufferEqualsTheCpuReferenceFrameAfterFrame) {
  for (const Case& c : kCases) {
    if (!runs_here(c.kind)) continue;
    for (int polygon_mode : {0, 1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", polygon mode " + std::to_string(polygon_mode));
      TwoScaleMesh mesh = ragged_torus_mesh();
      TwoScaleMesh reference = mesh;
      const std::vector<uint32_t> bad = frames_against_reference(c, mesh, reference, polygon_mode);
      EXPECT_TRUE(bad.empty()) << bad.size() << " vertices differ, first " << bad[0];
    }
  }
}

// A renderer built without one coefficient of one vertex differs from the reference at that
// vertex, and only there: the comparison sees a single coefficient.
TEST_F(FullStencilRendererTest, ADroppedCoefficientShowsAtItsVertexOnly) {
  const TwoScaleMesh full = ragged_torus_mesh();
  constexpr uint32_t kVertex = 37;
  for (const Case& c : kCases) {
    if (!runs_here(c.kind)) continue;
    SCOPED_TRACE(c.name);
    TwoScaleMesh dropped = without_coefficient(full, kVertex, 3);
    TwoScaleMesh reference = full;
    EXPECT_EQ(frames_against_reference(c, dropped, reference, 2), std::vector<uint32_t>{kVertex});
  }
}

// Each refusal is one line naming what is missing, before any GL name exists.
TEST_F(FullStencilRendererTest, MissingCapabilityRefusesWithOneLineAndNoGlName) {
  struct Refusal {
    Kind kind;
    bool GlCapabilities::*missing;
    const char* says;
  };
  const Refusal refusals[] = {
      {Kind::kCpuOneThread, &GlCapabilities::vertex_buffer_object, "GL_ARB_vertex_buffer_object"},
      {Kind::kXfb, &GlCapabilities::vertex_buffer_object, "GL_ARB_vertex_buffer_object"},
      {Kind::kXfb, &GlCapabilities::glsl_330, "GL 3.3"},
      {Kind::kCompute, &GlCapabilities::compute_shader, "4.3"},
  };
  for (const Refusal& f : refusals) {
    SCOPED_TRACE(f.says);
    TwoScaleMesh mesh = glsl_test::torus(0.02, 8, 4, 16, 8);
    GlCapabilities caps = test_gl_capabilities();
    caps.*f.missing = false;
    const glsl_test::GlNames before = glsl_test::live_gl_names();
    {
      Renderer r = make(f.kind, &mesh, caps);
      testing::internal::CaptureStdout();
      EXPECT_EQ(r.visualization->init().status, InitStatus::kUnsupported);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_NE(out.find(f.says), std::string::npos) << out;
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    EXPECT_TRUE(glsl_test::live_gl_names() == before);
  }
}

// Built through the registry as the shell builds them, the renderers leave no GL name behind
// (the fixture checks the bindings and enabled arrays after every test).
TEST_F(FullStencilRendererTest, RegisteredRenderersLeaveNoGlNameBehind) {
  const TwoScaleMesh model = glsl_test::torus(0.02, 8, 4, 32, 16);
  const glsl_test::GlNames before = glsl_test::live_gl_names();
  for (char key : {'4', '5', '7'}) {
    if (!runs_here(key)) continue;
    SCOPED_TRACE(std::string(1, key));
    for (int mode : {0, 1, 2})
      EXPECT_FALSE(animated_picture(model, key, {1, 2}, 2, mode).pixels.empty());
  }
  EXPECT_TRUE(glsl_test::live_gl_names() == before);
}

// Lit by the fixed pipeline from the evaluated normals, the pictures agree with renderer 1's
// in every polygon mode, with no, some and every control vertex animated.
// On the torus in its own order every slice shares its patch's list; reordered for the vertex
// cache (as the program draws by default) the renderers group their vertices by patch and
// draw their buffer through the faces renumbered to match.
TEST_F(FullStencilRendererTest, PicturesAgreeWithTheCpuRenderer) {
  const TwoScaleMesh model = glsl_test::torus(0.02);
  TwoScaleMesh reordered = model;
  reordered.optimize_indices();
  std::vector<uint32_t> every(model.control_vertex_count());
  for (uint32_t i = 0; i < every.size(); ++i) every[i] = i;
  struct Pose {
    const char* name;
    const TwoScaleMesh* model;
    std::vector<uint32_t> animated;
    int frames;
    int polygon_mode;
  };
  const Pose poses[] = {
      {"k = 0, filled", &model, {}, 1, 2},
      {"k = 4 after 15 frames, filled", &model, {3, 20, 21, 77}, 15, 2},
      {"every control vertex after 9 frames, filled", &model, every, 9, 2},
      {"k = 2 after 7 frames, lines", &model, {5, 40}, 7, 1},
      {"k = 2 after 7 frames, points", &model, {5, 40}, 7, 0},
      {"reordered, every control vertex after 9 frames, filled", &reordered, every, 9, 2},
      {"reordered, k = 2 after 7 frames, lines", &reordered, {5, 40}, 7, 1},
  };
  for (const Pose& p : poses) {
    const RgbaImage cpu = animated_picture(*p.model, '1', p.animated, p.frames, p.polygon_mode);
    for (char key : {'4', '5', '7'}) {
      if (!runs_here(key)) continue;
      const std::string name = std::string(1, key) + ", " + p.name;
      SCOPED_TRACE(name);
      const RgbaImage full = animated_picture(*p.model, key, p.animated, p.frames, p.polygon_mode);
      glsl_test::expect_pictures_agree(cpu, full, name.c_str());
    }
  }
}

}  // namespace
