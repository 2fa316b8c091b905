// Draws one small lit scene into the program's window or into an off-screen context of
// the same size (framebuffer rows, or window rows) and writes the picture as raw RGBA
// rows, bottom row first:
//   velgo_offscreen_scene window|offscreen|offscreen-window-rows OUTPUT
// OUTPUT starts with the line "velgo-rgba WIDTH HEIGHT". Standard output gets one line
// with the renderer and the framebuffer's bit depths. Exit code 1 with a message on failure.
// clang-format off
#include <GL/glew.h>  // before any other GL header
#include <GL/freeglut.h>
// clang-format on

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/program_window.h"
#include "gl/fixed_gl_state.h"
#include "gl/gl_entry_points.h"
#include "gl/gl_errors.h"
#include "gl/gl_handle.h"
#include "gl/offscreen_context.h"

namespace {

// The program's window size (app/program_window.h).
constexpr int kWidth = 800;
constexpr int kHeight = 600;

int fail(const std::string& why) {
  std::fprintf(stderr, "velgo_offscreen_scene: %s\n", why.c_str());
  return 1;
}

// A lit sphere and cylinder from immediate-mode quadrics, and a strip whose vertices a
// GLSL shader bends, coloured by the fixed lighting of its vertex colour.
bool draw_scene(std::string* why) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(40.0, double(kWidth) / kHeight, 1.0, 20.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(0.0, 0.5, 6.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  GLUquadric* quadric = gluNewQuadric();
  gluQuadricNormals(quadric, GLU_SMOOTH);
  glColor3f(0.8f, 0.6f, 0.0f);
  glPushMatrix();
  glTranslatef(-1.0f, 0.2f, 0.0f);
  gluSphere(quadric, 1.0, 48, 32);
  glPopMatrix();
  glColor3f(0.2f, 0.5f, 0.9f);
  glPushMatrix();
  glTranslatef(1.3f, -0.8f, -0.5f);
  glRotatef(-70.0f, 1.0f, 0.0f, 0.0f);
  glRotatef(20.0f, 0.0f, 1.0f, 0.0f);
  gluCylinder(quadric, 0.6, 0.3, 1.8, 40, 8);
  glPopMatrix();
  gluDeleteQuadric(quadric);

  const char* source =
      "void main() {\n"
      "  vec4 v = gl_Vertex;\n"
      "  v.y += 0.3 * sin(3.0 * v.x);\n"
      "  gl_Position = gl_ModelViewProjectionMatrix * v;\n"
      "  vec3 n = normalize(gl_NormalMatrix * vec3(-0.9 * cos(3.0 * v.x), 1.0, 0.4));\n"
      "  vec3 l = normalize(gl_LightSource[0].position.xyz);\n"
      "  gl_FrontColor = gl_Color * (0.2 + 0.8 * max(dot(n, l), 0.0));\n"
      "}\n";
  const ShaderObjectArbHandle shader = ShaderObjectArbHandle::create(GLenum(GL_VERTEX_SHADER_ARB));
  glShaderSourceARB(shader.get(), 1, &source, nullptr);
  glCompileShaderARB(shader.get());
  const ProgramObjectArbHandle program = ProgramObjectArbHandle::create();
  glAttachObjectARB(program.get(), shader.get());
  glLinkProgramARB(program.get());
  GLint linked = 0;
  glGetObjectParameterivARB(program.get(), GL_OBJECT_LINK_STATUS_ARB, &linked);
  if (!linked) {
    *why = "the GLSL shader of the scene did not build";
    return false;
  }
  glUseProgramObjectARB(program.get());
  glColor3f(0.9f, 0.3f, 0.4f);
  glBegin(GL_TRIANGLE_STRIP);
  for (int i = 0; i <= 40; ++i) {
    const float x = -2.5f + 5.0f * float(i) / 40.0f;
    glVertex3f(x, -1.6f, 0.8f);
    glVertex3f(x, -1.2f, 0.8f);
  }
  glEnd();
  glUseProgramObjectARB(0);
  return true;
}

GLint get_int(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "window" && mode != "offscreen" && mode != "offscreen-window-rows")
    return fail("usage: velgo_offscreen_scene window|offscreen|offscreen-window-rows OUTPUT");
  const bool off_screen = mode != "window";
  const std::string output = argv[2];

  std::string why;
  std::optional<OffscreenContext> context;
  if (off_screen) {
    const auto rows = mode == "offscreen" ? OffscreenContext::Rows::kFramebuffer
                                          : OffscreenContext::Rows::kWindow;
    context = OffscreenContext::create(kWidth, kHeight, &why, rows);
    if (!context) return fail("no off-screen context: " + why);
  } else {
    int glut_argc = 1;
    create_program_window(&glut_argc, argv, "Velgo scene");
    glViewport(0, 0, kWidth, kHeight);
  }
  if (!load_gl_entry_points(off_screen, &why)) return fail(why);

  apply_fixed_gl_state();
  if (!draw_scene(&why)) return fail(why);
  std::vector<unsigned char> pixels(size_t(kWidth) * kHeight * 4);
  if (off_screen) {
    context->read_pixels(0, 0, kWidth, kHeight, pixels.data());
  } else {
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  }
  if (const std::string errors = gl_error_codes(); !errors.empty())
    return fail("GL errors in the scene: " + errors);
  if (off_screen) {
    context->swap();
  } else {
    glutSwapBuffers();
  }

  std::printf("%s: %s, bits r%d g%d b%d a%d depth %d stencil %d, samples %d, dither %d\n", argv[1],
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)), get_int(GL_RED_BITS),
              get_int(GL_GREEN_BITS), get_int(GL_BLUE_BITS), get_int(GL_ALPHA_BITS),
              get_int(GL_DEPTH_BITS), get_int(GL_STENCIL_BITS), get_int(GL_SAMPLES),
              int(glIsEnabled(GL_DITHER)));
  gl_error_codes();  // the queries above may not all be known to this GL
  std::FILE* file = std::fopen(output.c_str(), "wb");
  if (file == nullptr) return fail("cannot write " + output);
  std::fprintf(file, "velgo-rgba %d %d\n", kWidth, kHeight);
  const bool written = std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
  if (std::fclose(file) != 0 || !written) return fail("cannot write " + output);
  return 0;
}
