#pragma once

#include <optional>
#include <string>

#include "harness/bench_results.h"

// Writing a benchmark's results to a file, as CSV or JSON by the file name's extension.
enum class ResultsFormat { kCsv, kJson };

// The format a results file name asks for by its extension (.csv or .json, any case);
// nullopt with a message naming the file when the extension is neither.
std::optional<ResultsFormat> results_format_for(const std::string& path, std::string* error);

// Writes the results in the format of the file's extension; false with the reason.
bool write_results_file(const std::string& path, const BenchResults& results, std::string* error);
