// The CPU renderer '1': its working records, its evaluation against the full rule, and on
// the real GL the buffer it fills, the primitives it draws and the state it leaves.

#include <GL/glew.h>  // must precede every other GL header
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "gl/gl_handle.h"
#include "model/cv_modifier.h"
#include "model/fine_vertex_evaluation.h"
#include "tests/support/gl_test_context.h"
#include "tools/model_generator.h"
#include "visual/tsm_visual_vbo.h"

namespace {

// Three control vertices (0, 0, 0), (1, 0, 0), (0, 1, 0). Vertices 0 and 1 sit on control
// vertex 0 and 1 with the frame (CV1 - CV0, CV2 - CV0); vertex 2 refers to control
// vertices 0 and 2 only, so moving control vertex 1 must leave it where it is.
TwoScaleMesh three_vertex_mesh() {
  TwoScaleMesh mesh;
  mesh.control_vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.modified.assign(3, false);
  for (int k = 0; k < 3; ++k) {
    FineScaleVertex v;
    v.displacement = 0.25f * float(k + 1);
    v.tangent_u = {0.1f * k, 1, 0};
    v.tangent_v = {0, 0, 1};
    mesh.fine_vertices.push_back(v);
  }
  mesh.fine_vertices[0].coefficients = {{0, 1, -1, -1}, {1, 0, 1, 0}, {2, 0, 0, 1}};
  mesh.fine_vertices[1].coefficients = {{0, 0, -1, -1}, {1, 1, 1, 0}, {2, 0, 0, 1}};
  mesh.fine_vertices[2].coefficients = {{0, 0.5f, -1, 0}, {2, 0.5f, 1, 1}};
  mesh.faces.push_back(Triangle{{0, 1, 2}});
  return mesh;
}

// The full rule at the present control-vertex positions, 6 floats per vertex.
std::vector<float> full_rule(const TwoScaleMesh& mesh) {
  std::vector<float> out;
  for (const FineScaleVertex& v : mesh.fine_vertices) {
    const EvaluatedVertex e = evaluate_fine_vertex(mesh, v);
    out.insert(out.end(),
               {e.position.x, e.position.y, e.position.z, e.normal.x, e.normal.y, e.normal.z});
  }
  return out;
}

// Fields [first, last) of the working record of vertex j.
std::vector<float> fields(const TSMVisualVBO& vbo, uint32_t j, uint32_t first, uint32_t last) {
  std::vector<float> out;
  for (uint32_t f = first; f < last; ++f) out.push_back(vbo.fsv_data().at(j, f));
  return out;
}

std::vector<float> evaluated(const TSMVisualVBO& vbo) {
  std::vector<float> out(size_t(vbo.vertex_count()) * 6, -99.0f);
  vbo.evaluate_vertices(out.data());
  return out;
}

TEST(TSMVisualVBORecords, WithoutModifiedVerticesRecordsHoldTheStaticFrame) {
  TwoScaleMesh mesh = three_vertex_mesh();
  testing::internal::CaptureStdout();
  TSMVisualVBO vbo(&mesh, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Memory required for the fine scale vertices representation: 0.0002 Mb.\n");
  EXPECT_TRUE(vbo.modified_cvs().empty());
  ASSERT_EQ(vbo.record_floats(), 16u);
  ASSERT_EQ(vbo.fsv_data().byte_count(), 3u * 64u);
  // Vertex 1: displacement, tangents, then foot_pt = CV1, foot_du = CV1 - CV0,
  // foot_dv = CV2 - CV0.
  const std::vector<float> expected = {0.5f, 0.1f, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0};
  EXPECT_EQ(fields(vbo, 1, 0, 16), expected);
  EXPECT_EQ(evaluated(vbo), full_rule(mesh));
}

TEST(TSMVisualVBORecords, ModifiedVerticesGetOneDenseTriplePerRecord) {
  TwoScaleMesh mesh = three_vertex_mesh();
  mesh.modified[1] = true;
  mesh.modified[2] = true;
  testing::internal::CaptureStdout();
  TSMVisualVBO vbo(&mesh, 1);
  // (64 + 12 * 2) * 3 bytes.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Memory required for the fine scale vertices representation: 0.0003 Mb.\n");
  ASSERT_EQ(vbo.modified_cvs(), (std::vector<uint32_t>{1, 2}));
  ASSERT_EQ(vbo.record_floats(), 22u);
  // Vertex 0: static part from control vertex 0 only, triples for 1 and 2 as in the file.
  EXPECT_EQ(fields(vbo, 0, 7, 16), (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(fields(vbo, 0, 16, 22), (std::vector<float>{0, 1, 0, 0, 0, 1}));
  // Vertex 2 has no coefficient for control vertex 1: a zero triple.
  EXPECT_EQ(fields(vbo, 2, 16, 19), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(fields(vbo, 2, 19, 22), (std::vector<float>{0.5f, 1, 1}));
}

TEST(TSMVisualVBORecords, MovingAModifiedVertexMovesOnlyTheVerticesThatUseIt) {
  TwoScaleMesh mesh = three_vertex_mesh();
  mesh.modified[1] = true;
  testing::internal::CaptureStdout();
  TSMVisualVBO vbo(&mesh, 1);
  testing::internal::GetCapturedStdout();
  const std::vector<float> before = evaluated(vbo);
  mesh.control_vertices[1] = {1.5f, 0.25f, -0.5f};
  const std::vector<float> after = evaluated(vbo);
  const std::vector<float> full = full_rule(mesh);
  for (size_t i = 0; i < full.size(); ++i) EXPECT_NEAR(after[i], full[i], 1e-6) << i;
  EXPECT_NE(std::vector<float>(after.begin(), after.begin() + 12),
            std::vector<float>(before.begin(), before.begin() + 12));
  EXPECT_EQ(std::vector<float>(after.begin() + 12, after.end()),
            std::vector<float>(before.begin() + 12, before.end()));
}

// A generated torus with k = 0, 1 and 4 animated control vertices, animated for a few
// frames: the split evaluation follows the full rule (sums in another order, so nearly).
TEST(TSMVisualVBORecords, AnimatedTorusFollowsTheFullRule) {
  SurfaceOptions options;
  options.cv_u = 8;
  options.cv_v = 6;
  options.fine_u = 24;
  options.fine_v = 12;
  for (int k : {0, 1, 4}) {
    SCOPED_TRACE(k);
    TwoScaleMesh mesh = build_mesh(TorusModel(options));
    mesh.bbox.compute(mesh.control_vertices.data(),
                      mesh.control_vertices.data() + mesh.control_vertices.size());
    CVModifier modifier(&mesh);
    for (int i = 0; i < k; ++i) modifier.add_next();
    testing::internal::CaptureStdout();
    TSMVisualVBO vbo(&mesh, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(vbo.record_floats(), 16u + 3u * k);
    for (int frame = 0; frame < 7; ++frame) modifier.step();
    const std::vector<float> ours = evaluated(vbo);
    const std::vector<float> full = full_rule(mesh);
    ASSERT_EQ(ours.size(), full.size());
    for (size_t i = 0; i < full.size(); ++i) ASSERT_NEAR(ours[i], full[i], 2e-5) << i;
  }
}

class TSMVisualVBOGl : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ensure_gl_context(&why)) GTEST_SKIP() << why;
    drain_gl_errors();
  }
};

std::unique_ptr<TSMVisualVBO> make_renderer(TwoScaleMesh& mesh) {
  testing::internal::CaptureStdout();
  auto vbo = std::make_unique<TSMVisualVBO>(&mesh, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(vbo->init().ok());
  return vbo;
}

TEST_F(TSMVisualVBOGl, FrameFillsTheVertexBufferWithTheEvaluatedVertices) {
  SurfaceOptions options;
  options.cv_u = 8;
  options.cv_v = 6;
  options.fine_u = 20;
  options.fine_v = 10;
  TwoScaleMesh mesh = build_mesh(TorusModel(options));
  mesh.bbox.compute(mesh.control_vertices.data(),
                    mesh.control_vertices.data() + mesh.control_vertices.size());
  CVModifier modifier(&mesh);
  modifier.add_next();
  modifier.add_next();
  auto vbo = make_renderer(mesh);
  for (int frame = 0; frame < 3; ++frame) {
    modifier.step();
    vbo->render(2);
    ASSERT_EQ(drain_gl_errors(), "") << "frame " << frame;
    // The vertex pointer still names the renderer's vertex buffer.
    GLint buffer = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BUFFER_BINDING, &buffer);
    ASSERT_NE(buffer, 0);
    std::vector<float> contents(size_t(vbo->vertex_count()) * 6);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, GLuint(buffer));
    glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, GLsizeiptrARB(contents.size() * sizeof(float)),
                          contents.data());
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    EXPECT_EQ(contents, evaluated(*vbo));
    ASSERT_EQ(drain_gl_errors(), "");
  }
}

// The primitives the GL counts while draw() runs.
template <typename Draw>
GLuint primitives_generated(Draw&& draw) {
  const QueryHandle query = QueryHandle::create();
  glBeginQuery(GL_PRIMITIVES_GENERATED, query.get());
  draw();
  glEndQuery(GL_PRIMITIVES_GENERATED);
  GLuint primitives = 0;
  glGetQueryObjectuiv(query.get(), GL_QUERY_RESULT, &primitives);
  return primitives;
}

// The primitives one immediate-mode triangle makes the GL count.
GLuint primitives_of_one_triangle() {
  return primitives_generated([] {
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0, 0);
    glVertex3f(1, 0, 0);
    glVertex3f(0, 1, 0);
    glEnd();
  });
}

TEST_F(TSMVisualVBOGl, PointModeDrawsEachVertexOnceOtherModesTheTriangles) {
  if (!GLEW_VERSION_3_0) GTEST_SKIP() << "no primitive queries";
  // Mesa's softpipe counts no primitive outside transform feedback.
  if (primitives_of_one_triangle() != 1) GTEST_SKIP() << "this GL does not count primitives";
  SurfaceOptions options;
  options.cv_u = 6;
  options.cv_v = 5;
  options.fine_u = 12;
  options.fine_v = 7;
  TwoScaleMesh mesh = build_mesh(TorusModel(options));
  auto vbo = make_renderer(mesh);
  struct Case {
    int polygon_mode;
    GLuint primitives;
  };
  for (const Case& c : {Case{0, 84}, Case{1, 168}, Case{2, 168}}) {
    SCOPED_TRACE(c.polygon_mode);
    EXPECT_EQ(primitives_generated([&] { vbo->render(c.polygon_mode); }), c.primitives);
    EXPECT_EQ(drain_gl_errors(), "");
  }
}

TEST_F(TSMVisualVBOGl, LeavesNoStateBehindAndDeletesItsBuffers) {
  TwoScaleMesh mesh = three_vertex_mesh();
  auto vbo = make_renderer(mesh);
  vbo->render(2);
  vbo->render(0);
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
  GLint array = -1, element = -1, geometry = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &array);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, &element);
  glGetIntegerv(GL_VERTEX_ARRAY_BUFFER_BINDING, &geometry);
  EXPECT_EQ(array, 0);
  EXPECT_EQ(element, 0);
  ASSERT_NE(geometry, 0);
  EXPECT_TRUE(glIsBufferARB(GLuint(geometry)));
  vbo.reset();
  EXPECT_FALSE(glIsBufferARB(GLuint(geometry)));
  EXPECT_EQ(drain_gl_errors(), "");
}

TEST_F(TSMVisualVBOGl, DestroyingARendererThatNeverInitialisedIsClean) {
  TwoScaleMesh mesh = three_vertex_mesh();
  testing::internal::CaptureStdout();
  { TSMVisualVBO vbo(&mesh, 1); }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(drain_gl_errors(), "");
}

}  // namespace
