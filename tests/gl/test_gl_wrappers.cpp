// The buffer, program and texture wrappers and the light map against the real GL.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gl/gl_fence.h"
#include "gl/gl_handle.h"
#include "gl/light_map.h"
#include "gl/texture_cube_map.h"
#include "gl/vertex_buffer_object.h"
#include "gl/vertex_program_arb.h"
#include "tests/support/gl_test_context.h"

namespace {

// Runs each test on a current GL context with an empty error queue and checks the queue again at
// the end, so a GL error counts against the test that raised it. Bindings, the active unit and the
// texture environment are not reset here: a test that changes them puts them back itself.
class GLWrappers : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // A fatal failure here makes gtest skip the test body, so no test issues GL calls without a
    // context; TearDown still runs.
    ASSERT_TRUE(ensure_gl_context(&why)) << why;
    ASSERT_EQ(drain_gl_errors(), "") << "error left by an earlier test";
  }
  void TearDown() override { EXPECT_EQ(drain_gl_errors(), ""); }
};

// Reads one integer of GL state. The pname must yield a single value, since one such as
// GL_VIEWPORT would write four integers into v. A pname the GL rejects leaves v at 0 and queues an
// error, which TearDown then reports.
GLint get_int(GLenum pname) {
  GLint v = 0;
  glGetIntegerv(pname, &v);
  return v;
}

// A handle owns its name alone: a move hands it over and leaves the source empty, a
// reset, an assignment or the destructor deletes it, and an empty handle deletes nothing.
// (GL counts a name as an object once it has been bound.)
TEST_F(GLWrappers, HandlesMoveTheirNameAndDeleteItOnce) {
  BufferHandle buffer = BufferHandle::create();
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer.get());
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  // Copied out because the handle gives the name up in the move below, while the checks still have
  // to ask the GL about it.
  const GLuint buffer_name = buffer.get();
  ASSERT_TRUE(glIsBufferARB(buffer_name));
  BufferHandle moved = std::move(buffer);
  EXPECT_FALSE(buffer);
  EXPECT_EQ(moved.get(), buffer_name);
  // The moved-from handle is used on purpose: had it kept a copy of the name, this reset would
  // delete the buffer that moved now owns.
  buffer.reset();
  EXPECT_TRUE(glIsBufferARB(buffer_name)) << "an empty handle deletes nothing";
  moved = BufferHandle{};
  EXPECT_FALSE(glIsBufferARB(buffer_name)) << "assigning over a name deletes it";

  TextureHandle texture = TextureHandle::create();
  glBindTexture(GL_TEXTURE_2D, texture.get());
  glBindTexture(GL_TEXTURE_2D, 0);
  const GLuint texture_name = texture.get();
  ASSERT_TRUE(glIsTexture(texture_name));
  texture.reset();
  EXPECT_FALSE(texture);
  EXPECT_FALSE(glIsTexture(texture_name));

  // Declared outside the block so that the name can still be queried after the handle's destructor
  // has run.
  GLuint vertex_array_name = 0;
  {
    const VertexArrayHandle vertex_array = VertexArrayHandle::create();
    glBindVertexArray(vertex_array.get());
    glBindVertexArray(0);
    vertex_array_name = vertex_array.get();
    ASSERT_TRUE(glIsVertexArray(vertex_array_name));
  }
  EXPECT_FALSE(glIsVertexArray(vertex_array_name));

  // The off-screen context's own kinds, through the entry points taken from EGL; release
  // gives a name up undeleted. The context's framebuffer is bound again afterwards.
  const GLint context_framebuffer = get_int(GL_FRAMEBUFFER_BINDING);
  EglFramebufferHandle framebuffer = EglFramebufferHandle::create();
  EglRenderbufferHandle renderbuffer = EglRenderbufferHandle::create();
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.get());
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer.get());
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(context_framebuffer));
  const GLuint framebuffer_name = framebuffer.get();
  const GLuint renderbuffer_name = renderbuffer.get();
  ASSERT_TRUE(glIsFramebuffer(framebuffer_name));
  ASSERT_TRUE(glIsRenderbuffer(renderbuffer_name));
  framebuffer.reset();
  EXPECT_FALSE(glIsFramebuffer(framebuffer_name));
  EXPECT_EQ(renderbuffer.release(), renderbuffer_name);
  EXPECT_FALSE(renderbuffer);
  EXPECT_TRUE(glIsRenderbuffer(renderbuffer_name)) << "a released name is not deleted";
  // After release no handle owns the name, so the test has to delete it itself or the renderbuffer
  // would leak.
  gl_kind::EglRenderbuffer::destroy(renderbuffer_name);
  EXPECT_FALSE(glIsRenderbuffer(renderbuffer_name));
}

// A fence is owned as a name is: a move hands it over, an empty fence waits for and deletes
// nothing, a wait deletes it once the GL is past it, and so does the destructor.
TEST_F(GLWrappers, FencesMoveAndAreDeletedOnceWaitedForOrDestroyed) {
  GlFence fence = GlFence::place();
  ASSERT_TRUE(fence);
  // The raw sync outlives the handle's ownership here, so glIsSync can tell whether the object
  // itself is gone and not just whether the handle is empty.
  const GLsync sync = fence.get();
  ASSERT_TRUE(glIsSync(sync));
  GlFence moved = std::move(fence);
  EXPECT_FALSE(fence);
  EXPECT_EQ(moved.get(), sync);
  // Called on the moved-from fence: it must return without waiting and leave the sync that moved
  // owns alone.
  fence.wait_and_reset();
  EXPECT_TRUE(glIsSync(sync)) << "an empty fence deletes nothing";
  moved.wait_and_reset();
  EXPECT_FALSE(moved);
  EXPECT_FALSE(glIsSync(sync));

  GLsync destroyed = nullptr;
  {
    const GlFence scoped = GlFence::place();
    destroyed = scoped.get();
    ASSERT_TRUE(glIsSync(destroyed));
  }
  EXPECT_FALSE(glIsSync(destroyed));
}

// Follows one buffer through its life: no name until the first bind, the same name on later binds,
// none after release, and a new one on the next bind. Both buffer kinds are unbound at the end so
// that no binding reaches a later test.
TEST_F(GLWrappers, BufferNamesAreLazyKeptAndFreshAfterRelease) {
  GeometryBuffer geometry;
  EXPECT_FALSE(geometry.created());
  geometry.bind();
  ASSERT_TRUE(geometry.created());
  const GLuint first = geometry.id();
  EXPECT_TRUE(glIsBufferARB(first));
  EXPECT_EQ(get_int(GL_ARRAY_BUFFER_BINDING_ARB), static_cast<GLint>(first));
  geometry.bind();
  EXPECT_EQ(geometry.id(), first) << "a second bind keeps the name";
  geometry.unbind();
  EXPECT_EQ(get_int(GL_ARRAY_BUFFER_BINDING_ARB), 0);
  geometry.release();
  EXPECT_FALSE(geometry.created());
  EXPECT_FALSE(glIsBufferARB(first));
  geometry.bind();
  EXPECT_TRUE(geometry.created());
  // The new name is not compared with the first, because the GL may hand a deleted number out
  // again; only its being a live buffer counts.
  EXPECT_TRUE(glIsBufferARB(geometry.id())) << "release then bind makes a fresh buffer";
  geometry.unbind();

  IndexBuffer indices;
  indices.bind();
  EXPECT_EQ(get_int(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB), static_cast<GLint>(indices.id()));
  // Holds because geometry was unbound just above: binding the index buffer must leave the vertex
  // target at 0.
  EXPECT_EQ(get_int(GL_ARRAY_BUFFER_BINDING_ARB), 0) << "each buffer keeps to its own target";
  indices.unbind();
}

// Pins down a rule that callers depend on: set_data creates a name if there is none but uploads to
// whatever buffer is bound to the target. A caller that wants the data in its own buffer has to
// bind it first.
TEST_F(GLWrappers, SetDataNamesWithoutBindingAndFillsTheBoundBuffer) {
  GeometryBuffer bound;
  bound.bind();
  const float four[4] = {1, 2, 3, 4};
  // Four floats of 4 bytes give the 16 read back below.
  bound.set_data(sizeof four, four, GL_STATIC_DRAW_ARB);
  GLint size = 0;
  glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
  EXPECT_EQ(size, 16);

  GeometryBuffer unnamed;
  const float two[2] = {5, 6};
  // The upload replaces the whole store of the bound buffer, so its size falls from 16 to 8 bytes,
  // while unnamed gains a name and no data.
  unnamed.set_data(sizeof two, two, GL_STATIC_DRAW_ARB);
  EXPECT_TRUE(unnamed.created());
  EXPECT_NE(unnamed.id(), bound.id());
  EXPECT_EQ(get_int(GL_ARRAY_BUFFER_BINDING_ARB), static_cast<GLint>(bound.id()))
      << "set_data does not bind";
  glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
  EXPECT_EQ(size, 8) << "the data went into the buffer that was bound";
  bound.unbind();
}

// Loads text and returns what went to standard error.
std::string load_capturing(VertexProgramARB& program, const std::string& text, bool* ok) {
  // Each capture must be ended by GetCapturedStderr before the next one starts, as gtest allows
  // one stderr capture at a time. The load's result goes out through ok because the return value
  // is the captured text.
  testing::internal::CaptureStderr();
  *ok = program.load(text.c_str());
  return testing::internal::GetCapturedStderr();
}

// Builds the start of the report a rejected load prints: for the excerpt "END" it is an empty
// line, "program error:", then "END" on a line of its own.
std::string report_for(const std::string& excerpt) { return "\nprogram error:\n" + excerpt + "\n"; }

TEST_F(GLWrappers, AcceptedProgramPrintsNothingAndStaysBound) {
  VertexProgramARB program;
  // Starts as the opposite of the expected result, so the check fails if load's answer does not
  // reach it.
  bool ok = false;
  const std::string err =
      load_capturing(program, "!!ARBvp1.0\nMOV result.position, vertex.attrib[0];\nEND\n", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(err, "");
  ASSERT_TRUE(program.created());
  GLint bound = 0;
  glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &bound);
  EXPECT_EQ(bound, static_cast<GLint>(program.id()));
  program.unbind();
  glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &bound);
  EXPECT_EQ(bound, 0);
}

// Recomputes the excerpt from the driver's own error position, so the test does not depend on
// where a given driver places the error. The excerpt starts 10 characters before the position, or
// at 0, and runs for 30 characters or to the end of the text.
TEST_F(GLWrappers, RejectedProgramReportsAtMostThirtyCharactersAroundTheError) {
  struct Case {
    const char* what;
    std::string text;
    bool error_near_start;  // the driver reports a position of 10 or less
  };
  // These two instructions take 81 characters. After the 11 of the header line, the texts that add
  // to them are well over 30 long, so the limit really cuts them.
  const std::string body =
      "MOV result.position, vertex.attrib[0];\nMOV result.texcoord[0], vertex.attrib[1];\n";
  const std::vector<Case> cases = {
      {"bad header, text shorter than 30: the whole text", "!!ARBvp9.9\nEND\n", true},
      {"bad header, long text: the first 30 characters", "!!ARBvp9.9\n" + body + "END\n", true},
      {"error in the middle", "!!ARBvp1.0\n" + body + "BOGUS r;\n" + body + "END\n", false},
      {"error at the end: cut at the end of the text", "!!ARBvp1.0\n" + body + "MOV", false},
  };
  for (const Case& c : cases) {
    VertexProgramARB program;
    bool ok = true;
    const std::string err = load_capturing(program, c.text, &ok);
    EXPECT_FALSE(ok) << c.what;
    // Read before another program string is loaded, since the GL keeps only the position of the
    // latest one. It is -1 when the program was accepted, which the next check rules out.
    const GLint pos = get_int(GL_PROGRAM_ERROR_POSITION_ARB);
    ASSERT_GE(pos, 0) << c.what;
    const int len = static_cast<int>(c.text.size());
    // In the last case the text has 95 characters. An error reported at 95 gives start 85 and end
    // min(115, 95) = 95, an excerpt of 10 characters; without the min, the expected range would
    // run past the text.
    const int start = std::max(pos - 10, 0);
    const int end = std::min(start + 30, len);
    const std::string excerpt =
        c.text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    // A position of 10 or less makes start 0, so the excerpt must be the head of the text; substr
    // itself stops at the end of the 15-character text of the first case.
    if (c.error_near_start) {
      EXPECT_LE(pos, 10) << c.what;
      EXPECT_EQ(excerpt, c.text.substr(0, 30)) << c.what;
    }
    // Only the beginning is compared, because the driver's message that follows differs between
    // drivers.
    EXPECT_EQ(err.substr(0, report_for(excerpt).size()), report_for(excerpt)) << c.what;
    EXPECT_NE(err.find("(driver: "), std::string::npos) << "the driver's reason beside it";
    // The one drain (the renderer builder's, here the test's) finds the rejection's error.
    EXPECT_EQ(drain_gl_errors(), "0x0502") << "the rejection's GL error stays queued: " << c.what;
    GLint bound = 0;
    glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(program.id())) << "left bound after a rejection";
    // A rejected program stays bound, so it is unbound before its destructor runs and the next
    // case starts from binding 0.
    program.unbind();
  }
}

TEST_F(GLWrappers, ProgramDestructorDeletesItsName) {
  GLuint id = 0;
  {
    VertexProgramARB program;
    // The bind gives the program its name and makes it an object, which glIsProgramARB needs in
    // order to return true.
    program.bind();
    id = program.id();
    EXPECT_TRUE(glIsProgramARB(id));
    program.unbind();
  }
  EXPECT_FALSE(glIsProgramARB(id));
}

// Checks that the texture's methods select its unit themselves, whichever unit is active when they
// are called, and that they leave that unit active.
TEST_F(GLWrappers, TextureWorksOnItsOwnUnit) {
  GLuint id = 0;
  {
    TextureCubeMap cube(GL_TEXTURE1_ARB);
    cube.bind();
    id = cube.id();
    EXPECT_TRUE(glIsTexture(id));
    EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE1_ARB);
    EXPECT_EQ(get_int(GL_TEXTURE_BINDING_CUBE_MAP_ARB), static_cast<GLint>(id));
    cube.set_parameter(GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // Moving to unit 0 first makes the test meaningful: if enable did not switch units, the cube
    // map would be turned on for unit 0 and the check after the next switch would fail.
    glActiveTextureARB(GL_TEXTURE0_ARB);
    cube.enable();
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB));
    glActiveTextureARB(GL_TEXTURE0_ARB);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB)) << "enabled on unit 1 only";
    cube.disable();
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB));
    GLint filter = 0;
    // Reads through the active unit's binding, so it also needs disable to have gone back to unit
    // 1 and left the cube bound there. A texture's default minifying filter is
    // GL_NEAREST_MIPMAP_LINEAR, so GL_NEAREST can't come from an untouched texture.
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
  }
  EXPECT_FALSE(glIsTexture(id));
  // The cube leaves unit 1 active, and tests that make plain texture calls expect unit 0.
  glActiveTextureARB(GL_TEXTURE0_ARB);
}

// Compares four floats to within 1e-6. The index in the message stands for red, green, blue,
// alpha, or for x, y, z, w when a light position is passed.
void expect_rgba(const std::array<float, 4>& got, std::array<float, 4> want, const char* what) {
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " [" << i << "]";
}

// Runs build against the context's real lighting state and checks both ends: the values it
// captured, then the texture it left bound, its parameters and its texels.
TEST_F(GLWrappers, LightMapCapturesTheFixedLightingAndUploadsItsFaces) {
  LightMap map(GL_TEXTURE0_ARB, GL_RGBA);
  map.build();
  expect_rgba(map.material().emission, {0.1f, 0.1f, 0.1f, 1}, "emission");
  expect_rgba(map.material().specular, {0.5f, 0.5f, 0.5f, 1}, "specular");
  expect_rgba(map.material().ambient, {0.8f, 0.6f, 0, 1}, "ambient follows the colour");
  expect_rgba(map.material().diffuse, {0.8f, 0.6f, 0, 1}, "diffuse follows the colour");
  EXPECT_EQ(map.material().shininess, 128.0f);
  expect_rgba(map.light_model_ambient(), {0.2f, 0.2f, 0.2f, 1}, "light-model ambient");
  ASSERT_TRUE(map.lights()[0].enabled);
  // The fourth component is 0, which marks a directional light, the kind that shade can use.
  expect_rgba(map.lights()[0].position, {0, 1, 1, 0}, "light 0 position");
  expect_rgba(map.lights()[0].diffuse, {1, 1, 1, 1}, "light 0 diffuse");
  for (int i = 1; i < LightMap::kLightCount; ++i) EXPECT_FALSE(map.lights()[i].enabled) << i;

  EXPECT_EQ(get_int(GL_TEXTURE_BINDING_CUBE_MAP_ARB), static_cast<GLint>(map.id()));
  GLint env = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
  EXPECT_EQ(env, GL_REPLACE);
  const GLenum params[][2] = {{GL_TEXTURE_MIN_FILTER, GL_LINEAR},
                              {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                              {GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE},
                              {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
                              {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}};
  for (const auto& p : params) {
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP_ARB, p[0], &v);
    EXPECT_EQ(static_cast<GLenum>(v), p[1]) << "parameter 0x" << std::hex << p[0];
  }
  // Every face holds the shading of its own texel directions.
  std::vector<Rgba8> face(LightMap::kTexelsPerFace);
  for (int f = 0; f < LightMap::kFaceCount; ++f) {
    glGetTexImage(LightMap::kFaceTargets[static_cast<size_t>(f)], 0, GL_RGBA, GL_UNSIGNED_BYTE,
                  face.data());
    int differing = 0;
    // Steps of 5 rows and 3 columns compare 52 x 86 = 4472 of a face's 65536 texels, including the
    // first and last row and column. The 256 in the index below has to agree with kFaceSize.
    for (int r = 0; r < LightMap::kFaceSize; r += 5) {
      for (int c = 0; c < LightMap::kFaceSize; c += 3) {
        differing +=
            face[static_cast<size_t>(r * 256 + c)] == map.shade(LightMap::texel_direction(f, r, c))
                ? 0
                : 1;
      }
    }
    EXPECT_EQ(differing, 0) << "face " << f;
  }
  // build leaves GL_REPLACE set; GL_MODULATE is the GL's default mode.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Colours each texel by its direction, 0.5 + 0.5 d per channel, so that a lookup shows
// which direction GL sampled.
class DirectionMap : public LightMap {
 public:
  DirectionMap() : LightMap(GL_TEXTURE0_ARB, GL_RGBA) {}
  Rgba8 shade(const Vec3f& n) override {
    // Truncates, so -1 gives 0, 0 gives 127 and 1 gives 255.
    auto b = [](float v) { return static_cast<uint8_t>((0.5f + 0.5f * v) * 255.0f); };
    return {b(n.x), b(n.y), b(n.z), 255};
  }
};

// Draws one quad over the whole view with identity matrices, direction raw given as its
// texture coordinate or as its normal, and checks that the centre shows map's texel for
// raw's direction (the lookup ignores the length).
void expect_quad_shows_texel(DirectionMap& map, const Vec3f& raw, bool as_normal) {
  // Both matrix stacks are pushed, so the caller's transforms survive the draw. The matrix mode is
  // not saved: the function always ends in GL_MODELVIEW.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glPushAttrib(GL_ENABLE_BIT);
  // The depth buffer is not cleared, so a depth test could reject the quad against an earlier
  // draw.
  glDisable(GL_DEPTH_TEST);
  glClear(GL_COLOR_BUFFER_BIT);
  glBegin(GL_QUADS);
  // The coordinate or normal is set once, before the vertices. As current state it applies to all
  // four corners, so the whole quad samples a single direction.
  if (as_normal) {
    glNormal3f(raw.x, raw.y, raw.z);
  } else {
    glTexCoord3f(raw.x, raw.y, raw.z);
  }
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
  uint8_t px[4] = {};
  glReadPixels(400, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  glPopAttrib();
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  // shade takes a unit vector, so raw is normalised first and must not be zero.
  const Rgba8 want = map.shade((1.0f / std::sqrt(dot(raw, raw))) * raw);
  // The tolerance of 2 covers linear filtering: neighbouring texels lie 2/256 apart across a face,
  // which changes a byte by about 1.
  EXPECT_NEAR(px[0], want.r, 2) << raw.x << " " << raw.y << " " << raw.z;
  EXPECT_NEAR(px[1], want.g, 2) << raw.x << " " << raw.y << " " << raw.z;
  EXPECT_NEAR(px[2], want.b, 2) << raw.x << " " << raw.y << " " << raw.z;
}

TEST_F(GLWrappers, CubeMapLookupOfADirectionFindsTheTexelShadedForIt) {
  DirectionMap map;
  map.build();
  map.enable();
  // The first six have +X, -X, +Y, -Y, +Z and -Z as their largest component, so each face is
  // sampled. The last two lie near a corner and an edge, where a wrong face or a flipped axis
  // shows most.
  const Vec3f directions[] = {
      {1, 0.3f, -0.6f}, {-1, -0.5f, 0.2f}, {0.4f, 1, 0.7f},     {-0.3f, -1, 0.5f},
      {0.6f, -0.2f, 1}, {-0.7f, 0.4f, -1}, {0.9f, 0.8f, -0.7f}, {-0.2f, 0.95f, -0.9f},
  };
  for (const Vec3f& raw : directions) expect_quad_shows_texel(map, raw, false);
  map.disable();
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// The normal lookup shades with the texel of the eye-space normal (here the normal: the
// model-view is the identity) and puts back the unit's state as it found it.
TEST_F(GLWrappers, NormalLookupShadesByTheEyeSpaceNormalAndRestoresTheUnit) {
  DirectionMap map;
  glActiveTextureARB(GL_TEXTURE0_ARB);
  // GL_ADD is neither the default mode nor the GL_REPLACE that build sets, so finding it again
  // after the lookup proves that the old mode was saved and restored.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
  // build is not called in this test, so the lookups below pass only if this call also sees to it
  // that the faces are filled.
  map.begin_normal_lookup();
  for (GLenum gen : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R})
    EXPECT_TRUE(glIsEnabled(gen)) << "generation 0x" << std::hex << gen;
  for (const Vec3f& raw : {Vec3f{0.3f, 0.2f, 1}, Vec3f{-1, 0.4f, -0.2f}, Vec3f{0.1f, -1, 0.6f}})
    expect_quad_shows_texel(map, raw, true);
  map.end_normal_lookup();
  for (GLenum gen : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_CUBE_MAP_ARB})
    EXPECT_FALSE(glIsEnabled(gen)) << "0x" << std::hex << gen;
  GLint env = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
  EXPECT_EQ(env, GL_ADD);
  // The mode is changed between the two end calls, so a second end that restored the saved mode
  // again would bring GL_ADD back and be noticed.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  map.end_normal_lookup();
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
  EXPECT_EQ(env, GL_MODULATE) << "a second end does nothing";
}

}  // namespace
