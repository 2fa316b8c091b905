#pragma once

#include <string>

#include "harness/bench_results.h"

// CSV: the metadata as "# name,value" lines, a header line, one line per row (RFC 4180
// quoting; a row that is not ok has empty measurements), and "# interrupted" last for an
// interrupted run. The last columns (fps_samples, ..., ceiling_fps_samples) hold the repeats'
// values in order, separated by ';', with an empty entry where a repeat has none.
std::string format_results_csv(const BenchResults& results);
