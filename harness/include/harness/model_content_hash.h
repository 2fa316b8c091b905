#pragma once

#include <string>

class TwoScaleMesh;

// "xxh3-64:" and 16 hex digits: XXH3 (64 bits) of the model's content as read, not of its
// path or text, so two runs measured the same model when the hashes agree, whatever its
// source or number formatting. Stable across builds and machines. Hashed: control vertices,
// fine vertices with their coefficients, triangles; counts first, numbers as little-endian bits.
std::string model_content_hash(const TwoScaleMesh& mesh);
