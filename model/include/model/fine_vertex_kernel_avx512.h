#pragma once

#include <cstdint>

// Between the kernel's portable part and its AVX-512 part, which is compiled with AVX-512F
// code generation and must be called only where the processor has AVX-512F. Plain pointers
// only, as for the AVX2 part.

// Evaluates the full blocks b and b + pairs for every b in [0, pairs): one 16-lane vector
// holds a field of both. blocks holds 2 pairs blocks of 8 floats_per_record floats each; out
// the output of all of them (48 floats per block, block b at out + 48 b). cvs holds 3k floats.
void evaluate_block_pairs_avx512(const float* blocks, uint32_t pairs, uint32_t k, const float* cvs,
                                 float* out);
