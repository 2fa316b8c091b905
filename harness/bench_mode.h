#pragma once

#include <vector>

#include "harness/bench_options.h"
#include "harness/bench_results.h"
#include "harness/mode_environment.h"

// Runs the matrix: for each renderer (options.renderers, or every registered key) and each
// k, sets the animated set, builds the renderer directly (no fallback), draws the warm-up
// frames, then measures for options.seconds with glFinish before each frame's clock
// reading. A cell whose renderer cannot be built, or whose frames raise a GL error, gets
// a failed row with the reason; a k beyond the model's control vertices a skipped row.
// Leaves the animated set empty and no renderer in *env.current.
std::vector<BenchRow> run_bench_matrix(const BenchOptions& options, const ModeEnvironment& env);

// The renderer keys the matrix measures: options.renderers, or every registered key.
std::vector<char> bench_renderers(const BenchOptions& options,
                                  const VisualizationRegistry& registry);

// The whole mode once the GL exists: runs the matrix into results (whose metadata the
// caller filled), prints the table, writes the results file. Returns the exit code: 0, or
// 1 when the file could not be written.
int run_bench(const BenchOptions& options, const ModeEnvironment& env, BenchResults& results);
