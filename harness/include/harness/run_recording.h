#pragma once

#include <string>

#include "harness/bench_options.h"
#include "harness/bench_results.h"

// Recording a benchmark run in a results store: the store is settled and opened before the
// run measures, and the run recorded when it ends.

// Settles options.results_store (as named, else default_store_path()) and opens it, brought
// to the schema's version, so that a store that cannot take the run is known before the
// run. A named store that fails prints "Error: ..." and returns false; the default store
// that fails prints "Warning: ..." and the run goes unrecorded (results_store emptied).
bool prepare_run_recording(BenchOptions& options);

// Records the finished (or interrupted) run in options.results_store, if any; *line says
// where ("Run UUID recorded in STORE.") or why not ("Error: ..." / "Warning: ..."), empty
// with no store. Returns false when a named store failed.
bool record_run(const BenchOptions& options, const BenchResults& results, std::string* line);
