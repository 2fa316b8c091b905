// Draws a small animated torus with every registered renderer, in the program's window or
// in an off-screen context of the window's size and rows, on the shell's own surface:
//   velgo_offscreen_renderers window|offscreen OUTPUT_DIR
// OUTPUT_DIR gets index.txt, one line per renderer key ("K built" or "K refused: why"),
// and renderer_K.rgba for each built one: the line "velgo-rgba WIDTH HEIGHT", then RGBA
// rows, bottom row first. Exit code 1 with a message on failure.
#include <GL/glew.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/program_options.h"
#include "app/surface.h"
#include "gl/fixed_gl_state.h"
#include "gl/gl_capabilities.h"
#include "gl/gl_entry_points.h"
#include "gl/gl_errors.h"
#include "harness/projection.h"
#include "model/cv_modifier.h"
#include "model/two_scale_mesh.h"
#include "tools/model_generator.h"
#include "visual/renderer_context.h"
#include "visual/visualization_builder.h"
#include "visual/visualization_registry.h"

namespace {

// The program's window size (app/program_window.h).
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kFrames = 3;

int fail(const std::string& why) {
  std::fprintf(stderr, "velgo_offscreen_renderers: %s\n", why.c_str());
  return 1;
}

bool write_picture(const std::string& path, const RgbaImage& picture) {
  std::ofstream out(path, std::ios::binary);
  out << "velgo-rgba " << picture.width << ' ' << picture.height << '\n';
  out.write(reinterpret_cast<const char*>(picture.pixels.data()),
            std::streamsize(picture.pixels.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "window" && mode != "offscreen")
    return fail("usage: velgo_offscreen_renderers window|offscreen OUTPUT_DIR");
  const bool off_screen = mode == "offscreen";
  const std::string dir = argv[2];

  ProgramOptions surface_options;
  surface_options.off_screen = off_screen;
  surface_options.width = kWidth;
  surface_options.height = kHeight;
  int glut_argc = 1;
  open_surface(&glut_argc, argv, surface_options);
  glViewport(0, 0, kWidth, kHeight);
  std::string why;
  if (!load_gl_entry_points(off_screen, &why)) return fail(why);
  const GlCapabilities caps = query_gl_capabilities();
  apply_fixed_gl_state();

  SurfaceOptions options;
  options.cv_u = 16;
  options.cv_v = 8;
  options.fine_u = 96;
  options.fine_v = 48;
  const TwoScaleMesh rest = build_mesh(TorusModel(options));

  RendererContext renderer_context;
  renderer_context.caps = &caps;
  renderer_context.programs.arb_directory = VELGO_ARB_PROGRAM_DIR;
  renderer_context.programs.attribute_shader = VELGO_SHADER_DIR "/deform_attributes.vert";
  renderer_context.programs.texture_shader = VELGO_SHADER_DIR "/deform_textures.vert";
  renderer_context.threads = 1;

  std::ofstream index(dir + "/index.txt");
  RgbaImage picture;
  for (const auto& [key, factory] : visualization_registry()) {
    // Each renderer starts from the same model at rest, animated alike.
    TwoScaleMesh mesh = rest;
    mesh.bbox.compute(mesh.control_vertices.data(),
                      mesh.control_vertices.data() + mesh.control_vertices.size());
    CVModifier modifier(&mesh);
    for (int i = 0; i < 6; ++i) modifier.add_next();
    renderer_context.mesh = &mesh;
    BuiltVisualization built = build_visualization(factory, renderer_context);
    std::unique_ptr<IVisualization> renderer = std::move(built.renderer);
    if (!renderer) {
      index << key << " refused: " << built.outcome.reason << '\n';
      continue;
    }
    apply_projection(mesh.bbox, 4.0, kWidth, kHeight);
    glRotatef(50.0f, 1.0f, 0.4f, 0.0f);
    for (int frame = 1; frame <= kFrames; ++frame) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      modifier.step();
      glColor3f(0.8f, 0.6f, 0.0f);
      glPushMatrix();
      renderer->render(2);
      glPopMatrix();
      if (frame == kFrames) picture = read_surface();
      if (const std::string errors = gl_error_codes(); !errors.empty())
        return fail(std::string("GL errors with renderer ") + key + ": " + errors);
      swap_surface();
    }
    renderer.reset();
    if (!write_picture(dir + "/renderer_" + key + ".rgba", picture))
      return fail("cannot write into " + dir);
    index << key << " built\n";
  }
  index.close();
  close_surface();
  if (!index) return fail("cannot write " + dir + "/index.txt");
  return 0;
}
