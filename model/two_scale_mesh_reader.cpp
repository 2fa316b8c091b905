// TwoScaleMesh::load and read_model_text: the model file reader.
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "model/fine_part_reader.h"
#include "model/mapped_file.h"
#include "model/model_text_parser.h"
#include "model/model_text_reader.h"
#include "model/two_scale_mesh.h"

using model_text::Cursor;
using model_text::Fault;
using model_text::Item;
using model_text::ParseError;

namespace {

uint64_t bytes_left(const Cursor& c) { return static_cast<uint64_t>(c.end - c.p); }

bool fail_at(ParseError& error, const Cursor& c, Fault fault, Item item, uint64_t index = 0,
             uint8_t component = 0, uint64_t sub_index = 0) {
  error.where = c.p;
  error.fault = fault;
  error.item = item;
  error.index = index;
  error.component = component;
  error.sub_index = sub_index;
  return false;
}

// "%d %d": two counts, each non-negative.
bool read_counts(Cursor& c, Item first, Item second, int32_t& a, int32_t& b, ParseError& error) {
  Fault f = model_text::scan_int(c, a);
  if (f != Fault::kNone) return fail_at(error, c, f, first);
  if (a < 0) {
    error.value = a;
    return fail_at(error, c, Fault::kNegativeCount, first);
  }
  f = model_text::scan_int(c, b);
  if (f != Fault::kNone) return fail_at(error, c, f, second);
  if (b < 0) {
    error.value = b;
    return fail_at(error, c, Fault::kNegativeCount, second);
  }
  return true;
}

// A count that the rest of the file cannot hold is refused before anything is allocated
// for it; reserved_bytes is what other counts already claim of the rest.
bool count_fits(const Cursor& c, int32_t count, uint64_t min_bytes, uint64_t reserved_bytes) {
  return static_cast<uint64_t>(count) * min_bytes + reserved_bytes <= bytes_left(c);
}

// Control vertices and control polygons (read and dropped), up to the second header.
bool read_control_part(Cursor& c, std::vector<Vec3f>& control_vertices, ParseError& error) {
  int32_t cv_count = 0, polygon_count = 0;
  if (!read_counts(c, Item::kControlVertexCount, Item::kPolygonCount, cv_count, polygon_count,
                   error)) {
    return false;
  }
  if (!count_fits(c, cv_count, model_text::kMinControlVertexBytes, 0)) {
    error.value = cv_count;
    return fail_at(error, c, Fault::kAbsurdCount, Item::kControlVertexCount);
  }
  if (!count_fits(c, polygon_count, model_text::kMinPolygonBytes,
                  uint64_t(cv_count) * model_text::kMinControlVertexBytes)) {
    error.value = polygon_count;
    return fail_at(error, c, Fault::kAbsurdCount, Item::kPolygonCount);
  }

  control_vertices.resize(static_cast<size_t>(cv_count));
  for (size_t i = 0; i < control_vertices.size(); ++i) {
    float* xyz = &control_vertices[i].x;
    for (uint8_t k = 0; k < 3; ++k) {
      const Fault f = model_text::scan_float(c, xyz[k]);
      if (f != Fault::kNone) return fail_at(error, c, f, Item::kControlVertex, i, k);
    }
  }

  // "%d " then k times "%d ": the coarse polygons are not kept.
  for (int32_t i = 0; i < polygon_count; ++i) {
    int32_t corners = 0;
    Fault f = model_text::scan_int(c, corners);
    if (f != Fault::kNone) return fail_at(error, c, f, Item::kCornerCount, uint64_t(i));
    if (corners < 0) {
      error.value = corners;
      return fail_at(error, c, Fault::kNegativeCount, Item::kCornerCount, uint64_t(i));
    }
    if (!count_fits(c, corners, 1, 0)) {
      error.value = corners;
      return fail_at(error, c, Fault::kAbsurdCount, Item::kCornerCount, uint64_t(i));
    }
    for (int32_t j = 0; j < corners; ++j) {
      int32_t corner = 0;
      f = model_text::scan_int(c, corner);
      if (f != Fault::kNone)
        return fail_at(error, c, f, Item::kCorner, uint64_t(i), 0, uint64_t(j));
    }
  }
  return true;
}

}  // namespace

bool read_model_text(const char* name, const char* begin, const char* end, unsigned threads,
                     size_t min_chunk_bytes, TwoScaleMesh& mesh) {
  assert(name && begin <= end && "a name and a text range");
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min(threads, 256u);  // more would only add start-up cost and stretch joints
  // A failed load leaves the model empty rather than half filled.
  mesh.control_vertices.clear();
  mesh.modified.clear();
  mesh.fine_vertices.clear();
  mesh.faces.clear();

  Cursor c{begin, end};
  ParseError error;
  const auto report = [&](uint64_t index_base = 0) {
    std::fprintf(stderr, "%s\n",
                 model_text::format_error(name, begin, end, error, index_base).c_str());
    mesh.control_vertices.clear();
    mesh.fine_vertices.clear();
    mesh.faces.clear();
    return false;
  };

  if (!read_control_part(c, mesh.control_vertices, error)) return report();

  int32_t fine_count = 0, triangle_count = 0;
  if (!read_counts(c, Item::kFineVertexCount, Item::kTriangleCount, fine_count, triangle_count,
                   error)) {
    return report();
  }
  if (!count_fits(c, fine_count, model_text::kMinFineVertexBytes, 0)) {
    error.value = fine_count;
    fail_at(error, c, Fault::kAbsurdCount, Item::kFineVertexCount);
    return report();
  }
  if (!count_fits(c, triangle_count, model_text::kMinTriangleBytes,
                  uint64_t(fine_count) * model_text::kMinFineVertexBytes)) {
    error.value = triangle_count;
    fail_at(error, c, Fault::kAbsurdCount, Item::kTriangleCount);
    return report();
  }

  const model_text::FinePartCounts counts{mesh.control_vertex_count(), uint32_t(fine_count),
                                          uint32_t(triangle_count)};
  model_text::FinePartError fine_error;
  if (!model_text::read_fine_part(c, counts, threads, min_chunk_bytes, mesh.fine_vertices,
                                  mesh.faces, fine_error)) {
    error = fine_error.error;
    return report(fine_error.index_base);
  }
  mesh.modified.assign(mesh.control_vertices.size(), false);
  return true;
}

bool TwoScaleMesh::load(const char* path, unsigned threads) {
  assert(path && "load needs a file name");
  MappedFile file;
  std::string why;
  if (!file.open(path, why)) {
    control_vertices.clear();
    modified.clear();
    fine_vertices.clear();
    faces.clear();
    std::fprintf(stderr, "%s: cannot open the model file: %s\n", path, why.c_str());
    return false;
  }
  return read_model_text(path, file.data(), file.data() + file.size(), threads,
                         model_text::kDefaultMinChunkBytes, *this);
}
