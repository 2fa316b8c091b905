#pragma once

#include <cstdint>
#include <vector>

// A greedy order for a first-in-first-out cache of cache_size slots whose hits do not
// refresh an entry: triangles whose corners are all cached go at once; otherwise, among
// the triangles touching the cache, the one with the fewest misses goes next, ties (and
// near ties, by valence_weight, about 0.25 to 2) going to corners with few triangles left.
// list: three indices per triangle, all below vertex_count; the result holds the same
// triangles, each with its winding.
std::vector<uint32_t> fifo_greedy_order(const std::vector<uint32_t>& list, uint32_t vertex_count,
                                        uint32_t cache_size, float valence_weight);
