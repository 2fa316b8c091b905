#pragma once

#include <cstdint>
#include <vector>

#include "optimize/reorder_work.h"

// Original; its pull toward vertices with few triangles left is Forsyth's valence score (2006).
// A greedy order for a FIFO cache of cache_size slots (hits do not refresh), O(T log T).
// list: three indices per triangle, all below vertex_count; the result holds the same
// triangles with their winding. valence_weight (about 0.25 to 2) weighs near ties.
std::vector<uint32_t> fifo_greedy_order(const std::vector<uint32_t>& list, uint32_t vertex_count,
                                        uint32_t cache_size, float valence_weight,
                                        ReorderWork* work = nullptr);  // receives the work done
