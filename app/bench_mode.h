#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "app/bench_results.h"
#include "app/mode_options.h"
#include "app/visualization.h"
#include "app/visualization_registry.h"

class CVModifier;
class TwoScaleMesh;

// What the benchmark and validation modes need from the program around them.
struct ModeEnvironment {
  TwoScaleMesh* mesh = nullptr;
  CVModifier* modifier = nullptr;
  const VisualizationRegistry* registry = nullptr;
  int argc = 0;  // the command line the renderer factories read their options from
  char** argv = nullptr;
  std::unique_ptr<IVisualization>* current = nullptr;  // the renderer draw_frame draws
  std::function<void()> refresh_view;    // box from the present control vertices; projection
  std::function<void()> draw_frame;      // one whole frame of the program, swap included
  std::function<void()> between_frames;  // window events; not part of a frame's time
  std::FILE* progress = stderr;
};

// The environment of a mode the shell runs: the shell's model, animation, saved command
// line and renderer in use, the registry, fit_view_to_model as refresh_view and GLUT's
// event handling between frames. draw_frame is left empty.
ModeEnvironment shell_mode_environment();

// Destroys the renderer in *env.current. False, with "GL error CODES when the renderer was
// destroyed" in *reason, when that raised a GL error.
bool destroy_renderer(const ModeEnvironment& env, std::string* reason);

// Destroys the renderer after a failed frame; GL errors of the teardown are dropped, as
// the frame's error is the reason already.
void discard_renderer(const ModeEnvironment& env);

// Empties the animated set (every control vertex back at its origin), then adds k control
// vertices as k presses of '+' do. Returns the size reached, below k when the model has
// fewer control vertices.
int set_animated_count(const ModeEnvironment& env, int k);

// Runs the matrix: for each renderer (options.renderers, or every registered key) and each
// k, sets the animated set, builds the renderer directly (no fallback), draws the warm-up
// frames, then measures for options.seconds with glFinish before each frame's clock
// reading. A cell whose renderer cannot be built, or whose frames raise a GL error, gets
// a failed row with the reason; a k beyond the model's control vertices a skipped row.
// Leaves the animated set empty and no renderer in *env.current.
std::vector<BenchRow> run_bench_matrix(const ModeOptions& options, const ModeEnvironment& env);

// The GLUT callbacks of a mode that draws its own frames: expose events draw nothing, and
// closing the window ends the program with exit code 1 and a message.
void install_mode_callbacks();

// A mode draws its own frames: the options of a scripted run (frames, keys, screenshot,
// printed titles) are dropped with a warning naming the mode; the others stay.
void drop_scripted_run_options(const char* mode);

// The shell's entry to the mode, once the window and GL exist: runs the matrix, prints the
// table, writes the results file and ends the program (0, or 1 if the file failed).
[[noreturn]] void run_bench_mode();
