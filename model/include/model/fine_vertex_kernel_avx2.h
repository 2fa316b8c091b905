#pragma once

#include <cstdint>

// Between the kernel's portable part and its AVX2 part, which is compiled with AVX2 code
// generation and must be called only where the processor has AVX2. Plain pointers only:
// the AVX2 unit instantiates no shared inline code.

// Evaluates full_blocks blocks of 8 vertices starting at blocks (each block
// 8 floats_per_record floats) into out (48 floats per block). cvs holds 3k floats.
void evaluate_blocks_avx2(const float* blocks, uint32_t full_blocks, uint32_t k, const float* cvs,
                          float* out);

// One vertex by evaluate_fine_vertex from its finished foot frame; the fast paths hand it
// the lanes whose frame normal lies outside the plain float path of the rule.
void evaluate_vertex_by_rule(float displacement, const float* tangent_u, const float* tangent_v,
                             const float* foot_pt, const float* foot_du, const float* foot_dv,
                             float* out);

// Lane l (l < 8) of a full block of 8 vertices (block_out: the block's 48 output floats) by
// the rule, its foot frame summed again from the record in the fast paths' order.
void evaluate_block_lane_by_rule(const float* block, uint32_t l, uint32_t k, const float* cvs,
                                 float* block_out);
