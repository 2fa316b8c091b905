#include "app/shell.h"

// clang-format off
#include <GL/glew.h>  // before any other GL header
#include <GL/freeglut.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/bench_mode.h"
#include "app/fixed_gl_state.h"
#include "app/frame_loop.h"
#include "app/mode_options.h"
#include "app/program_window.h"
#include "app/projection.h"
#include "app/validate_mode.h"
#include "model/cv_modifier.h"

namespace {

// The command line as the program received it, copied before glutInit: GLUT compacts
// argv in place when it removes its own options, so the factories see the full line.
struct SavedCommandLine {
  std::vector<std::string> args;
  std::vector<char*> argv;
};

SavedCommandLine& saved_command_line() {
  static SavedCommandLine* saved = new SavedCommandLine;
  return *saved;
}

void load_model(const char* path) {
  ShellState& s = shell();
  std::printf("Loading two scale model file: %s ...", path);
  std::fflush(stdout);
  if (!s.model.load(path)) {
    std::printf(" failed!\n");
    print_usage_and_exit(1);
  }
  std::printf(" loaded.\n");
  s.model.print_statistics();
  s.counter.vertices_per_frame = s.model.fine_vertex_count();
  s.counter.triangles_per_frame = s.model.triangle_count();
  s.cv_modifier = new CVModifier(&s.model);
}

const char* gl_string(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text == nullptr ? "" : reinterpret_cast<const char*>(text);
}

void run_option_error(const std::string& reason) {
  std::printf("Error: %s.\n", reason.c_str());
  print_usage_and_exit(1);
}

}  // namespace

ShellState& shell() {
  static ShellState* state = new ShellState;
  return *state;
}

uint32_t clock_ms() { return uint32_t(glutGet(GLUT_ELAPSED_TIME)); }

void exit_program(int code) {
  shell().selection.current_visualization.reset();
  std::fflush(stdout);
  std::exit(code);
}

void print_usage_and_exit(int code) {
  std::printf("Usage:\n");
  std::printf("velgo [-h] [-i] [-n x] -f two_scale_file_name\n");
  std::printf("%s", kRunOptionsUsage);
  std::printf("%s", kModeOptionsUsage);
  exit_program(code);
}

bool parse_arguments(int argc, char** argv) {
  ShellState& s = shell();
  if (argc < 2) print_usage_and_exit(1);
  bool print_info = false;
  bool reorder = true;
  bool loaded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-i") == 0) {
      print_info = true;
    } else if (std::strcmp(arg, "-f") == 0) {
      if (i + 1 < argc) {
        load_model(argv[++i]);
        loaded = true;
      }
    } else if (std::strcmp(arg, "-D") == 0) {
      reorder = false;
    } else if (std::strcmp(arg, "-h") == 0) {
      print_usage_and_exit(0);
    } else {
      std::string error;
      const int mode = parse_mode_option(argc, argv, i, mode_options(), error);
      if (mode < 0) run_option_error(error);
      if (mode == 0 && parse_run_option(argc, argv, i, s.run, error) < 0) run_option_error(error);
    }
  }
  if (!loaded) print_usage_and_exit(1);
  std::string error;
  if (!check_run_options(s.run, error)) run_option_error(error);
  if (!check_mode_options(mode_options(), error)) run_option_error(error);

  if (reorder) {
    std::printf("Optimizing fine scale mesh w.r.t. the T&L post-transform cache...\n");
    std::printf("Use -D to disable this optimization (not recommended).\n");
    const uint32_t start = clock_ms();
    s.model.optimize_indices();
    const uint32_t end = clock_ms();
    std::printf("Elapsed time for the reordering: %0.2fsec. Reseting visualization(s)\n",
                (end - start) * 0.001);
  } else {
    std::printf("Optimizing fine scale mesh w.r.t. the T&L post-transform cache DISABLED\n");
    std::printf(
        "Perfomance might be suboptimal. Press 'o' at runtime to invoke the optimization.\n");
  }
  return print_info;
}

void init_gl() {
  const GLenum err = glewInit();
  if (err != GLEW_OK) {
    std::printf("GLEW Error: %s\n", reinterpret_cast<const char*>(glewGetErrorString(err)));
    exit_program(1);
  }
  if (!GLEW_ARB_vertex_buffer_object) {
    std::printf("Error: ARB_vertex_buffer_object not supported. Aborting.\n");
    exit_program(1);
  }
  if (!GLEW_ARB_vertex_program) {
    std::printf(
        "Error: ARB_vertex_program not supported. You won't be able to run the GPU rendering "
        "code.\n");
  }
  apply_fixed_gl_state();
  print_gl_limits();
}

void print_gl_limits() {
  struct Limit {
    GLenum name;
    const char* format;
  };
  const Limit limits[] = {
      {GL_MAX_VERTEX_ATTRIBS, "Maximum vertex attributes: %d.\n"},
      {GL_MAX_VERTEX_UNIFORM_COMPONENTS, "Maximum vertex uniform components: %d.\n"},
      {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, "Maximum vertex texture units: %d.\n"},
      {GL_MAX_TEXTURE_UNITS, "Maximum texture units: %d.\n"},
      {GL_MAX_TEXTURE_SIZE, "Maximum texture size: %d.\n"},
  };
  for (const Limit& limit : limits) {
    // A limit the implementation does not know leaves the value at 0 (and a GL error).
    GLint value = 0;
    glGetIntegerv(limit.name, &value);
    std::printf(limit.format, int(value));
  }
  while (glGetError() != GL_NO_ERROR) {
  }
}

void update_projection() {
  ShellState& s = shell();
  apply_projection(s.model.bbox, s.far_factor, glutGet(GLUT_WINDOW_WIDTH),
                   glutGet(GLUT_WINDOW_HEIGHT));
}

void fit_view_to_model() {
  TwoScaleMesh& model = shell().model;
  const std::vector<Vec3f>& cvs = model.control_vertices;
  model.bbox.compute(cvs.data(), cvs.data() + cvs.size());
  update_projection();
}

void select_visualization(char key) {
  ShellState& s = shell();
  SelectionContext context;
  context.registry = &visualization_registry();
  context.mesh = &s.model;
  context.argc = s.saved_argc;
  context.argv = s.saved_argv;
  context.refresh_view = fit_view_to_model;
  context.reset_counter = [&s] { s.counter.reset(clock_ms()); };
  context.exit_program = [](int code) { exit_program(code); };
  select_visualization(s.selection, context, key);
}

void run_velgo(int argc, char** argv) {
  ShellState& s = shell();
  const bool print_info = parse_arguments(argc, argv);

  SavedCommandLine& saved = saved_command_line();
  saved.args.assign(argv, argv + argc);
  for (std::string& a : saved.args) saved.argv.push_back(a.data());
  saved.argv.push_back(nullptr);
  s.saved_argc = argc;
  s.saved_argv = saved.argv.data();

  create_program_window(&argc, argv, "Velgo");

  if (print_info) {
    std::printf("GL_RENDERER   = %s\n", gl_string(GL_RENDERER));
    std::printf("GL_VERSION    = %s\n", gl_string(GL_VERSION));
    std::printf("GL_VENDOR     = %s\n", gl_string(GL_VENDOR));
    std::printf("GL_EXTENSIONS = %s\n", gl_string(GL_EXTENSIONS));
  }
  init_gl();
  if (mode_options().bench) run_bench_mode();
  if (mode_options().validate) run_validate_mode();
  install_callbacks();
  select_visualization(s.selection.current_key);
  std::fflush(stdout);
  glutMainLoop();
  exit_program(0);
}
