#include "harness/bench_mode.h"

#include <GL/glew.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "gl/gl_errors.h"
#include "harness/frame_timer.h"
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

BenchRow measure_cell(const BenchOptions& options, const ModeEnvironment& env, char key, int k) {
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
  if (!build_mode_renderer(env, key, &reason)) {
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

}  // namespace

std::vector<char> bench_renderers(const BenchOptions& options,
                                  const VisualizationRegistry& registry) {
  if (!options.renderers.empty()) return options.renderers;
  std::vector<char> keys;
  for (const auto& entry : registry) keys.push_back(entry.first);
  return keys;
}

std::vector<BenchRow> run_bench_matrix(const BenchOptions& options, const ModeEnvironment& env) {
  const std::vector<char> keys = bench_renderers(options, *env.registry);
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

int run_bench(const BenchOptions& options, const ModeEnvironment& env, BenchResults& results) {
  results.rows = run_bench_matrix(options, env);
  std::printf("%s", format_results_table(results).c_str());
  if (options.results_file.empty()) return 0;
  std::string error;
  if (!write_results_file(options.results_file, results, &error)) {
    std::printf("Error: %s.\n", error.c_str());
    return 1;
  }
  std::printf("Results written to %s.\n", options.results_file.c_str());
  return 0;
}
