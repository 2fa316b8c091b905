#pragma once

#include <string>

#include "tools/model_generator.h"

// Writes two-scale model text files that appear under their name only once complete, synced
// and checked; an interrupted writer leaves a partial file that a later writer removes.

// Writes source at path: the two headers, one line per control vertex, polygon, fine vertex
// and triangle, floats in their shortest form that reads back to the same 32-bit value,
// formatted by `threads` threads (0: one per core, at most kMaxWriterThreads). Checked: every
// number a finite float, every count and index within what velgo reads. path must be absent
// or a regular file. While it is written, SIGINT and SIGTERM remove the partial file before
// they end the process. On failure returns false with a one-line reason naming the file.
bool write_model(const ModelSource& source, const std::string& path, unsigned threads,
                 std::string& error);

// The most formatting threads, as velgo's --threads.
inline constexpr unsigned kMaxWriterThreads = 1024;

// The partial file write_model fills for path, named after the writing process.
std::string partial_path(const std::string& path, long pid);

// Removes the partial files of path that processes no longer running left behind (regular
// files only); returns how many.
int remove_stale_partials(const std::string& path);

// The text of the fine vertex record, as written (without the line end).
std::string format_fine_vertex(const FineScaleVertex& record);
