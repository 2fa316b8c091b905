#pragma once

#include <string>

#include "tools/model_generator.h"

// Writes source as a two-scale model text file at path: the two headers, one line per
// control vertex, polygon, fine vertex and triangle. Floats are written in their shortest
// form that reads back to the same 32-bit value. The records are formatted by `threads`
// threads (0: one per core). The file appears under its name only once it is complete.
// On failure returns false and sets error to a one-line reason naming the file.
bool write_model(const ModelSource& source, const std::string& path, unsigned threads,
                 std::string& error);

// The text of the fine vertex record, as written (without the line end).
std::string format_fine_vertex(const FineScaleVertex& record);
