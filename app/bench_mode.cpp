#include "app/bench_mode.h"

// clang-format off
#include <GL/glew.h>  // before any other GL header
#include <GL/freeglut.h>
// clang-format on
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/frame_loop.h"
#include "app/frame_timer.h"
#include "app/renderer_builder.h"
#include "app/shell.h"
#include "model/cv_modifier.h"
#include "model/two_scale_mesh.h"

namespace {

class Progress {
 public:
  explicit Progress(std::FILE* out) : out_(out), tty_(out != nullptr && isatty(fileno(out))) {}
  ~Progress() {
    if (tty_ && shown_) std::fprintf(out_, "\n");
  }

  // On a terminal the line is rewritten in place; in a log every cell keeps its line.
  void show(const std::string& line) {
    if (out_ == nullptr) return;
    if (tty_) {
      std::fprintf(out_, "\r%s\x1b[K", line.c_str());
    } else {
      std::fprintf(out_, "%s\n", line.c_str());
    }
    std::fflush(out_);
    shown_ = true;
  }

 private:
  std::FILE* out_;
  bool tty_;
  bool shown_ = false;
};

// One frame with its GL errors; false with the error codes in *errors.
bool frame(const ModeEnvironment& env, std::string* errors) {
  env.draw_frame();
  glFinish();
  *errors = gl_error_codes();
  return errors->empty();
}

BenchRow measure_cell(const ModeOptions& options, const ModeEnvironment& env, char key, int k) {
  BenchRow row;
  row.renderer = key;
  row.k = k;
  const int reached = set_animated_count(env, k);
  if (reached < k) {
    row.status = CellStatus::kSkipped;
    row.reason = "the model has only " + std::to_string(reached) + " control vertices";
    return row;
  }
  env.refresh_view();
  std::string reason;
  *env.current = build_renderer(*env.registry, key, env.mesh, env.argc, env.argv, &reason);
  if (!*env.current) {
    row.status = CellStatus::kFailed;
    row.reason = reason;
    return row;
  }

  std::string errors;
  for (int i = 0; i < options.warmup_frames; ++i) {
    if (env.between_frames) env.between_frames();
    if (!frame(env, &errors)) {
      row.status = CellStatus::kFailed;
      row.reason = "GL error " + errors + " in warm-up frame " + std::to_string(i + 1);
      discard_renderer(env);
      return row;
    }
  }

  std::vector<double> frame_ms;
  FrameTimer total;
  FrameTimer timer;
  double elapsed_ms = 0.0;
  while (frame_ms.empty() || elapsed_ms < options.seconds * 1000.0) {
    if (env.between_frames) env.between_frames();
    timer.restart();
    const bool clean = frame(env, &errors);
    frame_ms.push_back(timer.lap_ms());
    elapsed_ms += total.lap_ms();
    if (!clean) {
      row.status = CellStatus::kFailed;
      row.reason = "GL error " + errors + " in measured frame " + std::to_string(frame_ms.size());
      discard_renderer(env);
      return row;
    }
  }
  if (!destroy_renderer(env, &row.reason)) {
    row.status = CellStatus::kFailed;
    return row;
  }

  row.frames = frame_ms.size();
  row.seconds = elapsed_ms * 0.001;
  set_throughput(row, env.mesh->fine_vertex_count(), env.mesh->triangle_count());
  const FrameTimeSummary summary = summarise_frame_times(frame_ms);
  row.frame_ms_median = summary.median_ms;
  row.frame_ms_p95 = summary.p95_ms;
  return row;
}

std::string join_keys(const std::vector<char>& keys) {
  std::string text;
  for (char key : keys) {
    if (!text.empty()) text += ',';
    text += key;
  }
  return text;
}

std::string join_numbers(const std::vector<int>& values) {
  std::string text;
  for (int v : values) {
    if (!text.empty()) text += ',';
    text += std::to_string(v);
  }
  return text;
}

std::vector<char> renderers_of(const ModeOptions& options, const VisualizationRegistry& registry) {
  if (!options.renderers.empty()) return options.renderers;
  std::vector<char> keys;
  for (const auto& entry : registry) keys.push_back(entry.first);
  return keys;
}

const char* gl_text(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text == nullptr ? "" : reinterpret_cast<const char*>(text);
}

// The model the shell loaded last: the file after the last "-f" that has one.
std::string model_file(int argc, char** argv) {
  std::string file;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-f") == 0) file = argv[++i];
  return file;
}

bool has_argument(int argc, char** argv, const char* wanted) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], wanted) == 0) return true;
  return false;
}

std::string seconds_text(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", seconds);
  return buffer;
}

void draw_nothing() {}

void window_closed() {
  std::printf("Error: the window was closed before the run ended.\n");
  glutCloseFunc(nullptr);
  exit_program(1);
}

}  // namespace

void drop_scripted_run_options(const char* mode) {
  RunOptions& run = shell().run;
  if (run.frames == 0 && run.keys.empty() && run.screenshot.empty() && !run.print_title) return;
  std::printf(
      "Warning: %s draws its own frames; --frames, --keys, --screenshot and --print-title are "
      "ignored.\n",
      mode);
  run.frames = 0;
  run.keys.clear();
  run.screenshot.clear();
  run.print_title = false;
}

ModeEnvironment shell_mode_environment() {
  ShellState& s = shell();
  ModeEnvironment env;
  env.mesh = &s.model;
  env.modifier = s.cv_modifier;
  env.registry = &visualization_registry();
  env.argc = s.saved_argc;
  env.argv = s.saved_argv;
  env.current = &s.selection.current_visualization;
  env.refresh_view = fit_view_to_model;
  env.between_frames = glutMainLoopEvent;
  return env;
}

bool destroy_renderer(const ModeEnvironment& env, std::string* reason) {
  env.current->reset();
  const std::string errors = gl_error_codes();
  if (errors.empty()) return true;
  *reason = "GL error " + errors + " when the renderer was destroyed";
  return false;
}

void discard_renderer(const ModeEnvironment& env) {
  env.current->reset();
  gl_error_codes();
}

void install_mode_callbacks() {
  glutDisplayFunc(draw_nothing);
  glutCloseFunc(window_closed);
}

int set_animated_count(const ModeEnvironment& env, int k) {
  while (env.modifier->count() > 0) env.modifier->remove_last();
  // '+' adds with the box of the last selection; the set is at rest here, so that is the
  // box of the present positions.
  env.refresh_view();
  for (int i = 0; i < k; ++i) {
    const int before = env.modifier->count();
    env.modifier->add_next();
    if (env.modifier->count() == before) break;
  }
  return env.modifier->count();
}

std::vector<BenchRow> run_bench_matrix(const ModeOptions& options, const ModeEnvironment& env) {
  const std::vector<char> keys = renderers_of(options, *env.registry);
  const size_t cells = keys.size() * options.k_values.size();
  std::vector<BenchRow> rows;
  Progress progress(env.progress);
  size_t index = 0;
  for (char key : keys) {
    for (int k : options.k_values) {
      progress.show(progress_line(++index, cells, key, k));
      env.current->reset();
      rows.push_back(measure_cell(options, env, key, k));
    }
  }
  set_animated_count(env, 0);
  return rows;
}

void run_bench_mode() {
  ShellState& s = shell();
  const ModeOptions& options = mode_options();
  drop_scripted_run_options("--bench");
  install_mode_callbacks();

  ModeEnvironment env = shell_mode_environment();
  // The frame counter behind the window title restarts with each cell.
  env.refresh_view = [&s] {
    fit_view_to_model();
    s.counter.reset(clock_ms());
  };
  env.draw_frame = display;

  BenchResults results;
  BenchMetadata& meta = results.metadata;
  meta.model = summarise_model(s.model, model_file(s.saved_argc, s.saved_argv));
  meta.gl_renderer = gl_text(GL_RENDERER);
  meta.gl_version = gl_text(GL_VERSION);
  meta.gl_vendor = gl_text(GL_VENDOR);
  meta.window_width = glutGet(GLUT_WINDOW_WIDTH);
  meta.window_height = glutGet(GLUT_WINDOW_HEIGHT);
  meta.options = {
      {"renderers", join_keys(renderers_of(options, *env.registry))},
      {"k", join_numbers(options.k_values)},
      {"warmup_frames", std::to_string(options.warmup_frames)},
      {"seconds", seconds_text(options.seconds)},
      {"reordered_for_cache", has_argument(s.saved_argc, s.saved_argv, "-D") ? "no" : "yes"},
  };
  for (int i = 0; i < s.saved_argc; ++i) {
    if (i > 0) meta.command_line += ' ';
    meta.command_line += s.saved_argv[i];
  }
  meta.date = utc_date_now();

  results.rows = run_bench_matrix(options, env);
  std::printf("%s", format_results_table(results).c_str());
  int code = 0;
  if (!options.results_file.empty()) {
    std::string error;
    if (write_results_file(options.results_file, results, &error)) {
      std::printf("Results written to %s.\n", options.results_file.c_str());
    } else {
      std::printf("Error: %s.\n", error.c_str());
      code = 1;
    }
  }
  glutCloseFunc(nullptr);  // freeglut calls it again when it closes the window at exit
  exit_program(code);
}
