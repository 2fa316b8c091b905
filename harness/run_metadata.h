#pragma once

#include <string>
#include <vector>

#include "harness/bench_options.h"
#include "harness/bench_results.h"

// The GL renderer, version and vendor strings of the current context into meta (empty
// strings where the GL gives none).
void describe_gl(BenchMetadata& meta);

// The options of a run as the results header lists them: the renderers measured, the k
// values, warm-up frames, seconds per cell, and whether the mesh was reordered.
std::vector<std::pair<std::string, std::string>> describe_bench_options(
    const BenchOptions& options, const std::vector<char>& renderers, bool reordered);

// The command line as one line, its words separated by spaces.
std::string join_command_line(int argc, char** argv);
