// libFuzzer target for the path a model takes at start-up: load, the model report, and the
// vertex cache reordering. Two inputs in three (by their byte sum) are scaled up, as copies
// side by side to about kSideBySide triangles or stacked on the same vertices (valences
// grow with the copies) to about kStacked, so that a reordering slower than n log n on some
// shape runs out of time; the others are reordered as they are, which keeps the runs fast.
// After the reordering the faces must be the same triangles (corners rotated at most), the
// vertices the same records, numbered by first use.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/model_text_reader.h"

namespace {

constexpr size_t kSideBySide = 8000;
constexpr size_t kStacked = 16000;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "pipeline fault: %s\n", what.c_str());
  std::abort();
}

// Copies of the faces, each with vertices of its own (side by side) or on the same
// vertices (stacked).
void scale(TwoScaleMesh& mesh, bool stacked) {
  const size_t triangles = mesh.faces.size(), vertices = mesh.fine_vertices.size();
  if (triangles == 0) return;
  const size_t copies = std::max<size_t>(1, (stacked ? kStacked : kSideBySide) / triangles);
  for (size_t k = 1; k < copies; ++k) {
    const int32_t offset = stacked ? 0 : static_cast<int32_t>(k * vertices);
    for (size_t t = 0; t < triangles; ++t) {
      Triangle copy = mesh.faces[t];
      for (int32_t& v : copy.v) v += offset;
      mesh.faces.push_back(copy);
    }
    if (!stacked) {
      for (size_t v = 0; v < vertices; ++v) mesh.fine_vertices.push_back(mesh.fine_vertices[v]);
    }
  }
}

// Each triangle as its smallest rotation, sorted, in the numbers given by number(v).
template <typename Number>
std::vector<std::array<int64_t, 3>> triangle_set(const std::vector<Triangle>& faces,
                                                 const Number& number) {
  std::vector<std::array<int64_t, 3>> out;
  out.reserve(faces.size());
  for (const Triangle& t : faces) {
    std::array<int64_t, 3> key{number(t.v[0]), number(t.v[1]), number(t.v[2])};
    for (int r = 1; r < 3; ++r) {
      key = std::min(key, {number(t.v[r]), number(t.v[(r + 1) % 3]), number(t.v[(r + 2) % 3])});
    }
    out.push_back(key);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  TwoScaleMesh mesh;
  TextWindow whole(text, text + size);
  std::string message;
  if (!read_model("input", whole, 2, 1, mesh, message)) return 0;
  mesh.print_statistics();

  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i) sum += data[i];
  if (sum % 3 != 0) scale(mesh, sum % 3 == 2);
  // The displacement carries each vertex's number before the reordering (exact below 2^24).
  if (mesh.fine_vertices.size() >= (size_t{1} << 24)) return 0;
  for (size_t v = 0; v < mesh.fine_vertices.size(); ++v)
    mesh.fine_vertices[v].displacement = static_cast<float>(v);
  const TwoScaleMesh before = mesh;

  mesh.optimize_indices();

  if (mesh.faces.size() != before.faces.size()) fault("triangle count changed");
  if (mesh.fine_vertices.size() != before.fine_vertices.size()) fault("vertex count changed");
  const int64_t n = static_cast<int64_t>(mesh.fine_vertices.size());
  std::vector<bool> seen(mesh.fine_vertices.size(), false);
  for (const FineScaleVertex& v : mesh.fine_vertices) {
    const auto tag = static_cast<int64_t>(v.displacement);
    if (tag < 0 || tag >= n || seen[tag]) fault("vertices are not a permutation");
    seen[tag] = true;
    const FineScaleVertex& was = before.fine_vertices[tag];
    if (v.coefficients.size() != was.coefficients.size() || v.tangent_u != was.tangent_u ||
        v.tangent_v != was.tangent_v) {
      fault("a vertex record changed");
    }
  }
  int32_t next = 0;
  for (const Triangle& t : mesh.faces) {
    for (int32_t v : t.v) {
      if (v < 0 || v >= n) fault("index out of range");
      if (v > next) fault("vertices not numbered by first use");
      if (v == next) ++next;
    }
  }
  const auto by_tag = [&](int32_t v) {
    return static_cast<int64_t>(mesh.fine_vertices[v].displacement);
  };
  if (triangle_set(mesh.faces, by_tag) !=
      triangle_set(before.faces, [](int32_t v) { return int64_t{v}; })) {
    fault("the triangles changed");
  }
  return 0;
}
