#pragma once

#include <cstdio>
#include <string>

#include "model/two_scale_mesh.h"

// The model file read the plain way, fscanf with the format's own format strings item after
// item: the yardstick the production reader is compared against, on correctness (the same
// model bit for bit, or failure on the same files) and on speed.

// Besides fscanf's own failures it refuses the files the production reader must refuse:
// a read that converts only some of its items, negative counts, counts larger than the
// rest of the file, a cv or triangle index out of range, a float that is not finite.
// Returns true when the file loads; otherwise reason names the first fault found.
bool read_with_fscanf(const char* path, TwoScaleMesh& mesh, std::string& reason);

// The same over a stream of size bytes opened at its start (for example by fmemopen).
bool read_with_fscanf(FILE* f, long long size, TwoScaleMesh& mesh, std::string& reason);
