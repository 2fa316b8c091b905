#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

// Small index lists for the stripper and reordering tests.
namespace test_meshes {

// A w x h grid of quads, two triangles each, counter-clockwise, row by row.
inline std::vector<uint32_t> grid(uint32_t w, uint32_t h) {
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
      out.insert(out.end(), {a, b, d, a, d, c});
    }
  }
  return out;
}

// The triangles of list in a random order, each with its corners rotated at random.
inline std::vector<uint32_t> shuffled(const std::vector<uint32_t>& list, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<size_t> order(list.size() / 3);
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<uint32_t> out;
  for (size_t t : order) {
    const int r = static_cast<int>(rng() % 3);
    for (int c = 0; c < 3; ++c) out.push_back(list[3 * t + (r + c) % 3]);
  }
  return out;
}

// Random triangles over vertex_count vertices, degenerate and repeated ones included.
inline std::vector<uint32_t> random_soup(uint32_t triangles, uint32_t vertex_count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> out;
  for (uint32_t t = 0; t < triangles; ++t) {
    for (int c = 0; c < 3; ++c) out.push_back(rng() % vertex_count);
  }
  return out;
}

// Each triangle as its lexicographically smallest corner rotation: equal keys mean the same
// triangle with the same winding.
inline std::map<std::array<uint32_t, 3>, int> triangle_multiset(const std::vector<uint32_t>& list) {
  std::map<std::array<uint32_t, 3>, int> out;
  for (size_t t = 0; t + 2 < list.size(); t += 3) {
    std::array<uint32_t, 3> key{list[t], list[t + 1], list[t + 2]};
    for (int r = 1; r < 3; ++r) {
      key = std::min(key, {list[t + r], list[t + (r + 1) % 3], list[t + (r + 2) % 3]});
    }
    ++out[key];
  }
  return out;
}

}  // namespace test_meshes

namespace test_meshes {

// A w x h quad torus (every vertex has six triangles), row by row.
inline std::vector<uint32_t> torus(uint32_t w, uint32_t h) {
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t a = y * w + x, b = y * w + (x + 1) % w;
      const uint32_t c = ((y + 1) % h) * w + x, d = ((y + 1) % h) * w + (x + 1) % w;
      out.insert(out.end(), {a, b, d, a, d, c});
    }
  }
  return out;
}

// The triangles of a list with every index moved up by offset (a second, separate piece).
inline std::vector<uint32_t> shifted(std::vector<uint32_t> list, uint32_t offset) {
  for (uint32_t& v : list) v += offset;
  return list;
}

inline std::vector<uint32_t> joined(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline uint32_t vertex_count(const std::vector<uint32_t>& list) {
  uint32_t n = 0;
  for (uint32_t v : list) n = std::max(n, v + 1);
  return n;
}

}  // namespace test_meshes
