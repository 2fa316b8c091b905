// The off-screen context and the entry-point loader against the real GL (Mesa llvmpipe
// through EGL), with no X display in the process.
#include <EGL/egl.h>
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gl/display_available.h"
#include "gl/gl_capabilities.h"
#include "gl/gl_entry_points.h"
#include "gl/gl_errors.h"
#include "gl/gl_handle.h"
#include "gl/offscreen_context.h"

namespace {

// Width and height differ so that code which swaps them fails the size checks.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Sets DISPLAY for the life of the object (nullptr unsets it) and puts it back afterwards.
class DisplayVariable {
 public:
  // Copies the old value before changing the variable, as setenv and unsetenv may invalidate the
  // pointer getenv returned. The environment belongs to the whole process, so objects that overlap
  // must end in the reverse of their order of creation.
  explicit DisplayVariable(const char* value) {
    const char* old = std::getenv("DISPLAY");
    if (old != nullptr) saved_ = old;
    if (value == nullptr) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", value, 1);
    }
  }
  // An unset variable is unset again rather than set to an empty string, because the two are
  // different states.
  ~DisplayVariable() {
    if (saved_) {
      setenv("DISPLAY", saved_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  const std::optional<std::string>& saved() const { return saved_; }

 private:
  // Empty when DISPLAY was not set at construction; a variable set to an empty string is kept as
  // an empty string.
  std::optional<std::string> saved_;
};

std::string gl_errors() { return gl_error_codes(); }

using Pixel = std::array<int, 4>;

// Reads one pixel of the current read framebuffer, with y counted from its bottom row. The bytes
// are widened to int so that differences can go negative and messages print numbers instead of
// characters. GL_PACK_ALIGNMENT stays at 1 afterwards.
Pixel read_pixel(int x, int y) {
  unsigned char p[4] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

// Compares channel by channel so that a failure names the channel; a tolerance of 0 demands the
// exact colour.
void expect_near(const Pixel& got, const Pixel& want, int tolerance, const char* what) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(got[i], want[i], tolerance)
        << what << ": channel " << i << " is " << got[i] << ", expected " << want[i];
  }
}

// Gives each test a context of its own, 64 x 48, made current with GLEW's entry points loaded.
// DISPLAY stays unset for as long as the context lives, so nothing in the test can fall back on an
// X server.
class OffscreenContextTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    context_ = OffscreenContext::create(kWidth, kHeight, &why);
    ASSERT_TRUE(context_.has_value()) << "no off-screen context: " << why;
    EXPECT_EQ(why, "");
    // Has to follow creation, because the loader needs a current context; true tells it that the
    // context is off-screen. Functions that GLEW supplies can be called only after this.
    ASSERT_TRUE(load_gl_entry_points(true, &why)) << why;
    ASSERT_EQ(gl_errors(), "") << "creation and loading leave no GL error";
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed. Without a context there is nothing to ask for errors,
    // so the check is left out.
    if (context_) {
      EXPECT_EQ(gl_errors(), "");
    }
  }

  // Declared before context_ on purpose: members are built in order and destroyed in reverse, so
  // DISPLAY is unset before the context exists and comes back only after it is gone.
  DisplayVariable no_display_{nullptr};
  std::optional<OffscreenContext> context_;
};

TEST_F(OffscreenContextTest, IsDesktopGLWithACompatibilityProfile) {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  // OpenGL ES puts its name in front of the version, while desktop GL starts with the number that
  // the sscanf below parses.
  EXPECT_NE(std::strncmp(version, "OpenGL ES", 9), 0) << version;
  int major = 0, minor = 0;
  ASSERT_EQ(std::sscanf(version, "%d.%d", &major, &minor), 2) << version;
  // Joins the version into one number for comparing: 2.0 becomes 20 and 4.5 becomes 45.
  EXPECT_GE(major * 10 + minor, 20) << version;
  EXPECT_TRUE(GLEW_VERSION_2_0) << "GLEW read the version of the EGL context";
  // The profile mask exists only from GL 3.2 on; asking an older context for it would queue an
  // error.
  if (major * 10 + minor >= 32) {
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    EXPECT_NE(mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT, 0) << version;
  }
  EXPECT_STREQ(context_->platform(), "surfaceless") << "Mesa offers the surfaceless platform";
}

// Draws a lit triangle over the whole view and returns the colour at the centre.
Pixel draw_lit_triangle() {
  // Light 0 from +z, no ambient: a face of colour c whose normal makes 60 degrees with the
  // light comes out as c * cos 60 = c / 2; unlit it would be c itself.
  const GLfloat zero[] = {0, 0, 0, 1};
  const GLfloat white[] = {1, 1, 1, 1};
  // The last component is 0, so this is the direction towards the light and not a position.
  const GLfloat from_z[] = {0, 0, 1, 0};
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  // The modelview must be the identity before GL_POSITION is set below, since the GL transforms a
  // light's position by the modelview current at that call.
  glLoadIdentity();
  // The light model has an ambient term of its own, 0.2 by default, which would brighten the
  // result unless it is set to black as well.
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
  glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_SPECULAR, zero);
  glLightfv(GL_LIGHT0, GL_POSITION, from_z);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, zero);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, zero);
  // The tracked parameters are chosen before GL_COLOR_MATERIAL is enabled; in the other order the
  // current colour would first be copied into whatever was tracked until then.
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  glBegin(GL_TRIANGLES);
  glColor4f(1.0f, 0.5f, 0.25f, 1.0f);
  // Already of unit length, as 0.75 + 0.25 = 1, so GL_NORMALIZE is not needed and n.L is the z
  // component, 0.5.
  glNormal3f(0.0f, std::sqrt(0.75f), 0.5f);
  // The corners reach to 3 so that one triangle covers the whole square from -1 to 1; its long
  // edge just passes through (1, 1).
  glVertex2f(-1.0f, -1.0f);
  glVertex2f(3.0f, -1.0f);
  glVertex2f(-1.0f, 3.0f);
  glEnd();
  glDisable(GL_LIGHTING);
  glDisable(GL_COLOR_MATERIAL);

  return read_pixel(kWidth / 2, kHeight / 2);
}

TEST_F(OffscreenContextTest, FixedFunctionLightingShadesAnImmediateModeTriangle) {
  // Half of 1, 0.5 and 0.25 is 127.5, 63.75 and 31.875 in bytes, hence 128, 64 and 32 with a
  // tolerance of 1 for rounding.
  expect_near(draw_lit_triangle(), {128, 64, 32, 255}, 1, "lit triangle");
}

// Asks for each platform by name instead of leaving the choice to create, so that both ways of
// getting a context are exercised whichever one create would pick.
TEST(OffscreenContextPlatforms, EachPlatformGivesACompatibilityContext) {
  // This test does not use the fixture, so it has to unset DISPLAY itself.
  DisplayVariable no_display(nullptr);
  struct Case {
    OffscreenContext::Platform platform;
    const char* name;
  };
  const Case cases[] = {
      {OffscreenContext::Platform::kSurfaceless, "surfaceless"},
      {OffscreenContext::Platform::kDevice, "device"},  // Mesa's software device here
  };
  for (const Case& c : cases) {
    std::string why;
    // Local to the loop body, so each context is destroyed before the next platform is tried.
    std::optional<OffscreenContext> context = OffscreenContext::create(
        kWidth, kHeight, &why, OffscreenContext::Rows::kFramebuffer, c.platform);
    ASSERT_TRUE(context.has_value()) << c.name << ": " << why;
    EXPECT_STREQ(context->platform(), c.name);
    // Loaded again for each context, because the GLEW flags checked next describe the context that
    // was current when they were loaded.
    ASSERT_TRUE(load_gl_entry_points(true, &why)) << c.name << ": " << why;
    EXPECT_TRUE(GLEW_VERSION_2_0 && GLEW_ARB_vertex_program) << c.name;
    expect_near(draw_lit_triangle(), {128, 64, 32, 255}, 1, c.name);
    EXPECT_EQ(gl_errors(), "") << c.name;
  }
}

// Draws the left half through an ARB vertex program and the right half through a GLSL vertex
// shader, each with its own colour. One frame thus shows that both paths build, run and can be
// switched off again.
TEST_F(OffscreenContextTest, ArbVertexProgramAndGlslShaderBuildAndDraw) {
  ASSERT_TRUE(GLEW_ARB_vertex_program && GLEW_ARB_shader_objects && GLEW_ARB_vertex_shader);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  // Draws a full-height quad between two x positions. It sets no colour, so what appears comes
  // from the program in use.
  auto draw_left_or_right = [](float x0, float x1) {
    glBegin(GL_QUADS);
    glVertex2f(x0, -1.0f);
    glVertex2f(x1, -1.0f);
    glVertex2f(x1, 1.0f);
    glVertex2f(x0, 1.0f);
    glEnd();
  };
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  // Left half: an ARB vertex program colours from a program parameter.
  const char arb[] =
      "!!ARBvp1.0\n"
      "PARAM mvp[4] = { state.matrix.mvp };\n"
      "DP4 result.position.x, mvp[0], vertex.position;\n"
      "DP4 result.position.y, mvp[1], vertex.position;\n"
      "DP4 result.position.z, mvp[2], vertex.position;\n"
      "DP4 result.position.w, mvp[3], vertex.position;\n"
      "MOV result.color, program.env[0];\n"
      "END\n";
  ArbProgramHandle program = ArbProgramHandle::create();
  glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program.get());
  // One less than the array size, since the program text is passed by length and the closing NUL
  // is not part of it.
  glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof arb - 1),
                     arb);
  GLint error_position = 0;
  glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &error_position);
  // -1 is the GL's value for an accepted program; anything else is the offset of the error.
  ASSERT_EQ(error_position, -1) << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
  glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, 0.0f, 1.0f, 0.0f, 1.0f);
  glEnable(GL_VERTEX_PROGRAM_ARB);
  draw_left_or_right(-1.0f, 0.0f);
  glDisable(GL_VERTEX_PROGRAM_ARB);
  program.reset();

  // Right half: a GLSL vertex shader colours from a uniform; the fixed pipeline does the rest.
  const char* glsl =
      "uniform vec4 colour;\n"
      "void main() { gl_Position = ftransform(); gl_FrontColor = colour; }\n";
  ShaderObjectArbHandle shader = ShaderObjectArbHandle::create(GLenum(GL_VERTEX_SHADER_ARB));
  // A null length array tells the GL that the source ends at its NUL.
  glShaderSourceARB(shader.get(), 1, &glsl, nullptr);
  glCompileShaderARB(shader.get());
  GLint compiled = 0;
  glGetObjectParameterivARB(shader.get(), GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
  ASSERT_TRUE(compiled);
  ProgramObjectArbHandle linked_program = ProgramObjectArbHandle::create();
  glAttachObjectARB(linked_program.get(), shader.get());
  glLinkProgramARB(linked_program.get());
  GLint linked = 0;
  glGetObjectParameterivARB(linked_program.get(), GL_OBJECT_LINK_STATUS_ARB, &linked);
  ASSERT_TRUE(linked);
  // The program must be in use before the uniform is set, because glUniform4fARB writes to the
  // current program.
  glUseProgramObjectARB(linked_program.get());
  glUniform4fARB(glGetUniformLocationARB(linked_program.get(), "colour"), 0.0f, 0.0f, 1.0f, 1.0f);
  draw_left_or_right(0.0f, 1.0f);
  // Goes back to the fixed pipeline before the handles are reset: the GL puts off deleting a
  // program that is still in use.
  glUseProgramObjectARB(0);
  shader.reset();
  linked_program.reset();
  glEnable(GL_DEPTH_TEST);

  // The samples at x = 16 and x = 48 lie in the middle of each half, away from the shared edge.
  // The colours are pure 0 or 1, so no tolerance is needed.
  expect_near(read_pixel(kWidth / 4, kHeight / 2), {0, 255, 0, 255}, 0, "ARB program half");
  expect_near(read_pixel(3 * kWidth / 4, kHeight / 2), {0, 0, 255, 255}, 0, "GLSL half");
}

TEST_F(OffscreenContextTest, FramebufferHasTheSizeAndTheWindowFormats) {
  ASSERT_TRUE(GLEW_VERSION_3_0 && glGetFramebufferAttachmentParameteriv != nullptr);
  GLint draw = 0, read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  EXPECT_NE(context_->framebuffer(), 0u);
  // Creation has to leave its framebuffer bound for both drawing and reading, or the default
  // framebuffer would be used instead.
  EXPECT_EQ(GLuint(draw), context_->framebuffer());
  EXPECT_EQ(GLuint(read), context_->framebuffer());
  GLint read_buffer = 0;
  glGetIntegerv(GL_READ_BUFFER, &read_buffer);
  EXPECT_EQ(GLenum(read_buffer), context_->read_buffer());
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], kWidth);
  EXPECT_EQ(viewport[3], kHeight);
  EXPECT_EQ(context_->width(), kWidth);
  EXPECT_EQ(context_->height(), kHeight);

  struct Case {
    GLenum attachment;
    GLenum property;
    GLint expected;
  };
  const Case cases[] = {
      {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, 8},
      {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE, 8},
      {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, 8},
      {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, 0},  // as the window
      {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_UNSIGNED_NORMALIZED},
      {GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, 24},
      {GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, 8},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that a query that wrote nothing can't pass for the expected alpha size of 0.
    GLint value = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, c.attachment, c.property, &value);
    EXPECT_EQ(value, c.expected) << "attachment 0x" << std::hex << c.attachment << ", property 0x"
                                 << c.property;
  }
  GLint colour = 0;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &colour);
  // The renderbuffer's size can be asked only through a binding, so the name found in the
  // attachment is bound for the two queries and then unbound.
  glBindRenderbuffer(GL_RENDERBUFFER, GLuint(colour));
  GLint width = 0, height = 0;
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
}

// Clears to four colours, swaps three times and then reads the whole picture, which has to be
// unchanged: swap must neither clear the framebuffer nor exchange it for another.
TEST_F(OffscreenContextTest, ClearedColourReadsBackEverywhereAndSurvivesSwaps) {
  const Pixel colours[] = {
      {0, 0, 0, 0}, {255, 0, 0, 255}, {51, 102, 153, 204}, {255, 255, 255, 255}};
  std::vector<unsigned char> pixels(size_t(kWidth) * kHeight * 4);
  for (const Pixel& c : colours) {
    glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The frame loop's order: the screenshot is taken after a few frames, before the swap.
    for (int frame = 0; frame < 3; ++frame) context_->swap();
    glReadBuffer(context_->read_buffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // 7 is not a channel value of any of the colours, so bytes that glReadPixels did not write
    // count as wrong.
    std::fill(pixels.begin(), pixels.end(), 7);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    size_t wrong = 0;
    // Counts wrong bytes, not pixels. Every fourth byte must be 255 whatever alpha was cleared to,
    // because the framebuffer stores no alpha and the GL then reads it as 1.
    for (size_t i = 0; i < pixels.size(); ++i) wrong += pixels[i] != (i % 4 == 3 ? 255 : c[i % 4]);
    EXPECT_EQ(wrong, 0u) << "clear colour " << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
  }
}

// Fills the picture's rows [0, rows) over its whole width with red, on black, through a
// draw (which kWindow rows turn upside down in the framebuffer).
void draw_bottom_rows_red(int rows) {
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit per pixel, so the rectangle's upper edge at y = rows falls between two pixel rows and
  // covers exactly that many.
  glOrtho(0, kWidth, 0, kHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 0, 0);
  glRectf(0.0f, 0.0f, float(kWidth), float(rows));
  glEnable(GL_DEPTH_TEST);
}

TEST(OffscreenContextRows, ReadPixelsGivesBottomRowFirstInBothOrders) {
  DisplayVariable no_display(nullptr);
  struct Case {
    OffscreenContext::Rows rows;
    // With kWindow rows the picture is upside down in the framebuffer, so its bottom row is at 47,
    // the last of 48.
    int framebuffer_row_of_picture_row_0;
  };
  const Case cases[] = {
      {OffscreenContext::Rows::kFramebuffer, 0},
      {OffscreenContext::Rows::kWindow, kHeight - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows == OffscreenContext::Rows::kWindow ? "window rows" : "framebuffer rows");
    std::string why;
    std::optional<OffscreenContext> context =
        OffscreenContext::create(kWidth, kHeight, &why, c.rows);
    ASSERT_TRUE(context.has_value()) << why;
    ASSERT_TRUE(load_gl_entry_points(true, &why)) << why;
    draw_bottom_rows_red(10);

    // The whole picture, then a 4 x 4 block across the border (rows 8..11 at x 20).
    std::vector<unsigned char> all(size_t(kWidth) * kHeight * 4);
    context->read_pixels(0, 0, kWidth, kHeight, all.data());
    // Rows 9 and 10 lie on either side of the red border, so a picture shifted by one row fails;
    // the first and last rows catch a flipped one.
    for (int y : {0, 9, 10, kHeight - 1}) {
      EXPECT_EQ(int(all[size_t(y) * kWidth * 4]), y < 10 ? 255 : 0) << "picture row " << y;
    }
    unsigned char block[4 * 4 * 4];
    context->read_pixels(20, 8, 4, 4, block);
    for (int row = 0; row < 4; ++row) {
      // Four pixels of 4 bytes make 16 bytes per row, so this is the red byte of each row's first
      // pixel. Picture rows 8 and 9 are red, 10 and 11 black.
      EXPECT_EQ(int(block[row * 16]), 8 + row < 10 ? 255 : 0) << "block row " << row;
    }
    // Where the framebuffer itself holds the picture's bottom row.
    expect_near(read_pixel(0, c.framebuffer_row_of_picture_row_0), {255, 0, 0, 255}, 0,
                "framebuffer row of the picture's bottom row");
    EXPECT_EQ(gl_errors(), "");
  }
}

TEST_F(OffscreenContextTest, GlewFlagsAgreeWithTheContextsExtensions) {
  // The extension names are read one by one through glGetStringi, which exists only from GL 3.0
  // on.
  ASSERT_TRUE(GLEW_VERSION_3_0 && glGetStringi != nullptr) << "GLEW loaded GL 3.0";
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  std::set<std::string> offered;
  for (GLint i = 0; i < count; ++i)
    offered.insert(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i))));
  ASSERT_GT(offered.size(), 20u);

  // Matches whole names, so an extension can't be taken as offered because its name begins a
  // longer one.
  auto has = [&](const char* name) { return offered.count(name) == 1; };

  // The extensions the shell and the renderers check, through GLEW and the capabilities.
  const GlCapabilities caps = query_gl_capabilities();
  struct Case {
    const char* what;
    bool got;
    bool offered;
  };
  const Case cases[] = {
      {"GLEW_ARB_vertex_buffer_object", GLEW_ARB_vertex_buffer_object != GL_FALSE,
       has("GL_ARB_vertex_buffer_object")},
      {"GLEW_ARB_vertex_program", GLEW_ARB_vertex_program != GL_FALSE,
       has("GL_ARB_vertex_program")},
      {"GLEW_ARB_multitexture", GLEW_ARB_multitexture != GL_FALSE, has("GL_ARB_multitexture")},
      {"GLEW_ARB_texture_cube_map", GLEW_ARB_texture_cube_map != GL_FALSE,
       has("GL_ARB_texture_cube_map")},
      {"GLEW_ARB_half_float_vertex", GLEW_ARB_half_float_vertex != GL_FALSE,
       has("GL_ARB_half_float_vertex")},
      {"GLEW_ARB_texture_float", GLEW_ARB_texture_float != GL_FALSE, has("GL_ARB_texture_float")},
      {"GLEW_ARB_shader_objects", GLEW_ARB_shader_objects != GL_FALSE,
       has("GL_ARB_shader_objects")},
      {"GLEW_ARB_vertex_shader", GLEW_ARB_vertex_shader != GL_FALSE, has("GL_ARB_vertex_shader")},
      {"caps.vertex_buffer_object", caps.vertex_buffer_object, has("GL_ARB_vertex_buffer_object")},
      {"caps.vertex_program", caps.vertex_program, has("GL_ARB_vertex_program")},
      {"caps.glsl_vertex_shader", caps.glsl_vertex_shader,
       has("GL_ARB_shader_objects") && has("GL_ARB_vertex_shader")},
      {"caps.texture_float", caps.texture_float, has("GL_ARB_texture_float")},
  };
  // Both sides are compared for equality, so a flag set for an extension the context lacks fails
  // just like a flag that is missing.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.offered) << c.what;
  EXPECT_TRUE(caps.vertex_buffer_object) << "the shell refuses to run without it";
  EXPECT_TRUE(caps.vertex_program) << "llvmpipe offers it";
  EXPECT_GT(caps.max_vertex_program_env_parameters, 0) << "read through a GLEW entry point";
}

// Takes a second context through creation, move and destruction while the first stays alive, and
// checks by pixels that each keeps its own picture.
TEST_F(OffscreenContextTest, ContextsLiveSideBySideAndMoveAndDieAlone) {
  std::string why;
  // Creation makes the new context current, so the clear below goes to the 16 x 8 picture without
  // a make_current call.
  std::optional<OffscreenContext> second = OffscreenContext::create(16, 8, &why);
  ASSERT_TRUE(second.has_value()) << why;
  EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The corner farthest from the origin, which lies inside only if the picture is at least 16 x 8.
  expect_near(read_pixel(15, 7), {0, 255, 0, 255}, 0, "second context");

  const GLuint framebuffer = second->framebuffer();
  OffscreenContext moved = std::move(*second);
  // The optional still holds an object after the move, so it may be asked; 0 shows that the
  // framebuffer's ownership has gone over.
  EXPECT_EQ(second->framebuffer(), 0u);
  second.reset();  // the moved-from object releases nothing
  ASSERT_TRUE(moved.make_current());
  EXPECT_EQ(moved.width(), 16);
  EXPECT_EQ(moved.framebuffer(), framebuffer);
  EXPECT_TRUE(glIsFramebuffer(framebuffer)) << "the move deleted nothing";
  expect_near(read_pixel(15, 7), {0, 255, 0, 255}, 0, "moved context keeps its picture");

  // The first context is made current before the second dies, so the checks after that show
  // whether the destructor disturbs a context that is not its own.
  ASSERT_TRUE(context_->make_current());
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  { OffscreenContext dying = std::move(moved); }
  EXPECT_EQ(eglGetCurrentContext() != EGL_NO_CONTEXT, true)
      << "destroying another context leaves this one current";
  expect_near(read_pixel(kWidth - 1, kHeight - 1), {255, 0, 0, 255}, 0,
              "first context after the second died");
  // Made current afresh, the first context still has its display and its picture.
  eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  ASSERT_TRUE(context_->make_current()) << "EGL error 0x" << std::hex << eglGetError();
  expect_near(read_pixel(kWidth - 1, kHeight - 1), {255, 0, 0, 255}, 0,
              "first context made current again");
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  context_->swap();
  expect_near(read_pixel(0, 0), {0, 0, 255, 255}, 0, "first context draws on");
}

// Gives the loader two contexts it must refuse, each with its own reason, and then checks that a
// refusal does not stop a later load from working.
TEST_F(OffscreenContextTest, LoaderRefusesWithoutTheRightContext) {
  struct Case {
    const char* what;
    bool release_context;
    bool off_screen;
    const char* reason;
  };
  const Case cases[] = {
      {"nothing current", true, true, "no current GL context"},
      {"an EGL context taken for a window's", false, false, "no GLX display"},
  };
  for (const Case& c : cases) {
    // Repeated for each case, because the one before may have released the context.
    ASSERT_TRUE(context_->make_current());
    if (c.release_context)
      eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    std::string why;
    EXPECT_FALSE(load_gl_entry_points(c.off_screen, &why)) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
  // The context must be current again not only for this load but also for TearDown, which asks the
  // GL for errors.
  ASSERT_TRUE(context_->make_current());
  std::string why;
  EXPECT_TRUE(load_gl_entry_points(true, &why)) << why;
}

TEST(OffscreenContextCreation, RefusesSizesOutOfRange) {
  DisplayVariable no_display(nullptr);
  struct Case {
    int width, height;
    const char* reason;
  };
  const Case cases[] = {
      {0, 48, "not positive"},
      {64, -1, "not positive"},
      {1 << 20, 8, "exceeds GL_MAX_RENDERBUFFER_SIZE"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(OffscreenContext::create(c.width, c.height, &why).has_value());
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.width << " x " << c.height << ": " << why;
  }
}

TEST(DisplayAvailable, AnswersForTheDisplayVariable) {
  const char* present = std::getenv("DISPLAY");
  ASSERT_NE(present, nullptr) << "run through tools/with_display.sh: the last case needs X";
  // Copied because each DisplayVariable below changes the environment, after which the pointer
  // from getenv may no longer be valid; the last case uses this copy.
  const std::string original = present;
  struct Case {
    const char* display;
    bool expected;
  };
  const Case cases[] = {
      {nullptr, false},
      {"", false},
      {":4093", false},  // a display number no server of the tests uses
      {original.c_str(), true},
  };
  for (const Case& c : cases) {
    // Lives for one round of the loop, so the original DISPLAY is back before the next case.
    DisplayVariable set(c.display);
    // A null pointer must not be streamed as a string, so the unset case prints a word instead.
    EXPECT_EQ(display_available(), c.expected) << (c.display ? c.display : "(unset)");
  }
}

}  // namespace
