#pragma once

#include <cstddef>

#include "model/fine_part_reader.h"
#include "model/two_scale_mesh.h"

// Reads a whole model file's text [begin, end) into mesh, as TwoScaleMesh::load does for a
// file (which maps the file and calls this). name stands for the file in the message that a
// failure writes to standard error; on failure mesh is left empty. threads = 0 uses one
// thread per core; the fine part is split into stretches of at least min_chunk_bytes.
bool read_model_text(const char* name, const char* begin, const char* end, unsigned threads,
                     size_t min_chunk_bytes, TwoScaleMesh& mesh);
