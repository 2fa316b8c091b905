#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "model/compact_stencil_evaluator.h"
#include "model/compact_stencil_table.h"
#include "model/stencil_table.h"
#include "model/worker_pool.h"
#include "model/written_prefix.h"
#include "tests/model/model_fixtures.h"
#include "tests/model/stencil_fixtures.h"

namespace {

// What StencilTable's evaluation gives: the results the compact table must reproduce.
std::vector<float> plain_outputs(const TwoScaleMesh& mesh, StencilOutput output) {
  std::vector<float> out(size_t{mesh.fine_vertex_count()} * stencil_output_floats(output));
  evaluate_stencils(table_of(mesh), mesh.control_vertices.data(), out.data(), output);
  return out;
}

// 25 vertices over 40 control vertices: slice 0 names 3, 4, 5 in its rows (some vertices
// with fewer coefficients), slice 1 the same list, slice 2 differs in one lane, slice 3
// holds vertex 24 alone.
TwoScaleMesh layout_mesh() {
  TwoScaleMesh mesh;
  mesh.control_vertices.resize(40);
  mesh.fine_vertices.resize(25);
  for (uint32_t j = 0; j < 25; ++j) {
    std::vector<CVCoefficient>& c = mesh.fine_vertices[j].coefficients;
    const uint32_t count = j < 8 ? (j < 6 ? 3 : 8 - j) : j < 16 ? 3 : j < 24 ? 2 : 1;
    for (uint32_t s = 0; s < count; ++s) {
      const int32_t cv = j == 24 ? 7 : j == 18 && s == 1 ? 9 : int32_t(3 + s);
      c.push_back({cv, float(j), float(s), -float(j)});
    }
  }
  return mesh;
}

TEST(CompactStencilTable, SharesTheIndexListsOfSlicesThatNameTheSameControlVertices) {
  const CompactStencilTable t = compact_table_of(layout_mesh());
  ASSERT_EQ(t.slice_count(), 4u);
  const uint32_t lane = CompactStencilTable::kPerLane;
  const std::vector<uint32_t> slices(t.slices(), t.slices() + 10);
  EXPECT_EQ(slices, (std::vector<uint32_t>{0, 0, 3, 0, 6, 3 | lane, 8, 19, 9, 20}));
  EXPECT_EQ(t.index_bytes(), 2u);
  EXPECT_EQ(t.per_lane_slice_count(), 1u);
  EXPECT_EQ(t.coefficient_count(), 21u + 24u + 16u + 1u);
  const std::vector<uint16_t> shared(t.narrow(), t.narrow() + 3);
  EXPECT_EQ(shared, (std::vector<uint16_t>{3, 4, 5}));
  // Lane 7 of slice 0 has one coefficient: its padding rows take the shared control vertex
  // with zero weights.
  EXPECT_EQ(t.cv_of(0, 2, 7), 5u);
  EXPECT_EQ(t.weights()[2 * 24 + 7], 0.0f);
  EXPECT_EQ(t.cv_of(2, 1, 2), 9u);
  EXPECT_EQ(t.cv_of(2, 1, 3), 4u);
  EXPECT_EQ(t.cv_of(3, 0, 0), 7u);
  // Coefficient 1 of vertex 17: slice 2's rows start at 6, lane 1.
  EXPECT_EQ(t.weights()[7 * 24 + 1], 17.0f);
  EXPECT_EQ(t.weights()[7 * 24 + 8 + 1], 1.0f);
  EXPECT_EQ(t.weights()[7 * 24 + 16 + 1], -17.0f);
  // Read for a foot frame: weights, 20 indices of 2 bytes, 10 slice entries; the fields too
  // for positions and normals.
  EXPECT_EQ(t.byte_count(StencilOutput::kFootFrame), 9u * 96 + 20 * 2 + 10 * 4);
  EXPECT_EQ(t.byte_count(StencilOutput::kPositionNormal), 9u * 96 + 20 * 2 + 10 * 4 + 4 * 224);

  // What ranges of slices read: slice 1 reads slice 0's list.
  struct Case {
    uint32_t first, last;
    size_t rows[2], indices[2];
  };
  for (const Case& c : {Case{0, 2, {0, 6}, {0, 3}}, Case{1, 2, {3, 6}, {0, 3}},
                        Case{1, 3, {3, 8}, {0, 19}}, Case{3, 4, {8, 9}, {19, 20}}}) {
    const CompactStencilTable::Span s = t.span(c.first, c.last);
    EXPECT_EQ(s.first_row, c.rows[0]) << c.first;
    EXPECT_EQ(s.last_row, c.rows[1]) << c.first;
    EXPECT_EQ(s.first_index, c.indices[0]) << c.first;
    EXPECT_EQ(s.last_index, c.indices[1]) << c.first;
  }

  const CompactStencilTable wide = compact_table_of(widened(layout_mesh()));
  EXPECT_EQ(wide.index_bytes(), 4u);
  EXPECT_EQ(wide.cv_of(2, 1, 2), 69009u);
}

TEST(CompactStencilTable, RefusesWhatStencilTableRefuses) {
  TwoScaleMesh mesh = worked_example_mesh();
  mesh.fine_vertices[2].coefficients[1].cv = 3;
  CompactStencilTable table;
  std::string error;
  EXPECT_FALSE(table.build(mesh, &error));
  EXPECT_EQ(error, "stencil table: vertex 2 coefficient 1 names control vertex 3 of 3");
  EXPECT_EQ(table.vertex_count(), 0u);
  EXPECT_FALSE(table.assign({{0, 2, 1, 2}, {0, 0}, {1, 1}, {0, 0}, {0, 0}}, 3, &error));
  EXPECT_NE(error.find("CSR offsets"), std::string::npos) << error;
  EXPECT_FALSE(table.assign({{0, 1}, {-1}, {1}, {0}, {0}}, 3, &error));
  EXPECT_EQ(error, "stencil table: vertex 0 coefficient 0 names control vertex -1 of 3");
}

// The compact table's reference and its fast evaluator on every path, both outputs, one
// thread and a pool, aligned (streaming stores) and not: the bits of StencilTable's
// evaluation, and nothing past the last vertex. Patches in vertex order share every list; the
// ragged torus has unequal counts, a vertex without coefficients, a frame without a normal and a
// partial last slice; scattered, its slices keep an index per lane; widened, its indices are 32
// bits.
TEST(CompactStencilEvaluation, EqualsStencilTableEvaluationBitForBit) {
  struct Case {
    const char* name;
    TwoScaleMesh mesh;
  };
  const Case cases[] = {
      {"worked example", worked_example_mesh()},
      {"torus", build_mesh(TorusModel({.cv_u = 6, .cv_v = 5, .fine_u = 48, .fine_v = 10}))},
      {"ragged torus", ragged_torus_mesh()},
      {"scattered ragged torus", scattered(ragged_torus_mesh())},
      {"widened ragged torus", widened(scattered(ragged_torus_mesh()))},
  };
  WorkerPool pool(3);
  for (const Case& c : cases) {
    const CompactStencilTable table = compact_table_of(c.mesh);
    const Vec3f* cvs = c.mesh.control_vertices.data();
    for (StencilOutput output : {StencilOutput::kPositionNormal, StencilOutput::kFootFrame}) {
      const std::vector<uint32_t> expected = bits(plain_outputs(c.mesh, output));
      const std::string what =
          std::string(c.name) + ", " + std::to_string(stencil_output_floats(output)) + " floats";
      Output reference(expected.size(), 0);
      evaluate_compact_stencils(table, cvs, reference.data, output);
      EXPECT_EQ(reference.bits(), expected) << what << ", reference";
      EXPECT_TRUE(reference.guard_intact()) << what << ", reference written past the last vertex";
      for (KernelPath path : available_paths()) {
        for (WorkerPool* p : {static_cast<WorkerPool*>(nullptr), &pool}) {
          for (size_t misalign : {0, 1}) {
            Output out(expected.size(), misalign);
            evaluate_compact_stencils_fast(table, cvs, out.data, p, output, path);
            EXPECT_EQ(out.bits(), expected) << what << ", " << kernel_path_name(path) << ", pool "
                                            << (p != nullptr) << ", misaligned by " << misalign;
            EXPECT_TRUE(out.guard_intact()) << what << ", written past the last vertex";
          }
        }
      }
    }
  }
}

// Where the slices share their lists the indices cost next to nothing: 16 per patch and
// fine row (two slices each) here. Where they cannot, 16 bits per coefficient.
TEST(CompactStencilTable, ReadsFewerBytesThanStencilTable) {
  const TwoScaleMesh patches =
      build_mesh(TorusModel({.cv_u = 8, .cv_v = 4, .fine_u = 128, .fine_v = 32}));
  const CompactStencilTable shared = compact_table_of(patches);
  EXPECT_EQ(shared.per_lane_slice_count(), 0u);
  EXPECT_EQ(shared.index_count(), size_t{8 * 4} * 8 * 16);
  const CompactStencilTable lanes = compact_table_of(scattered(patches));
  EXPECT_GT(lanes.per_lane_slice_count(), lanes.slice_count() * 9 / 10);
  const double n = patches.fine_vertex_count();
  // Per point: 192 bytes of weights, 1 of slice entries and the indices (2 or 32).
  EXPECT_LT(shared.byte_count(StencilOutput::kFootFrame) / n, 192 + 1 + 2 + 0.01);
  EXPECT_LT(lanes.byte_count(StencilOutput::kFootFrame) / n, 192 + 1 + 32 + 0.01);
  EXPECT_LT(lanes.byte_count(StencilOutput::kPositionNormal) / n,
            table_of(patches).byte_count() / n - 30);
}

TEST(CompactStencilEvaluation, LargeTableOnManyThreadsEqualsStencilTable) {
  const TwoScaleMesh mesh =
      scattered(build_mesh(TorusModel({.cv_u = 16, .cv_v = 8, .fine_u = 301, .fine_v = 97})));
  WorkerPool pool(0);
  const std::vector<float> expected = plain_outputs(mesh, StencilOutput::kPositionNormal);
  Output out(expected.size(), 0);
  evaluate_compact_stencils_fast(compact_table_of(mesh), mesh.control_vertices.data(), out.data,
                                 &pool);
  EXPECT_EQ(out.bits(), bits(expected)) << pool.thread_count() << " threads";
}

// Evaluated alongside a consumer, each prefix the consumer is told is written holds the
// reference's bits at once, on one thread (all first), a pool of two (one evaluating) and one
// per core; the last vertex included, nothing past it.
TEST(CompactStencilEvaluation, AlongsideEachPrefixIsWrittenWhenTold) {
  const TwoScaleMesh mesh =
      scattered(build_mesh(TorusModel({.cv_u = 16, .cv_v = 8, .fine_u = 301, .fine_v = 97})));
  const CompactStencilTable table = compact_table_of(mesh);
  const std::vector<uint32_t> expected = bits(plain_outputs(mesh, StencilOutput::kPositionNormal));
  const uint32_t n = table.vertex_count();
  WorkerPool two(2), every(0);
  for (WorkerPool* pool : {static_cast<WorkerPool*>(nullptr), &two, &every}) {
    SCOPED_TRACE(pool == nullptr ? 1 : pool->thread_count());
    Output out(expected.size(), 0);
    std::vector<uint32_t> told;
    evaluate_compact_stencils_alongside(
        table, mesh.control_vertices.data(), out.data, pool, [&](WrittenPrefix& written) {
          for (uint32_t v = 0; v <= n + 999; v += 1000) {
            written.wait_until(v);
            const uint32_t end = std::min(v, n);
            const uint32_t begin = told.empty() ? 0 : std::min(told.back(), n);
            // Only what this wait added: the earlier prefixes were checked already.
            for (size_t f = 6 * size_t{begin}; f < 6 * size_t{end}; ++f) {
              uint32_t got;
              std::memcpy(&got, &out.data[f], 4);
              if (got != expected[f]) ADD_FAILURE() << "vertex " << f / 6 << " not yet written";
            }
            told.push_back(v);
          }
        });
    EXPECT_EQ(out.bits(), expected);
    EXPECT_TRUE(out.guard_intact());
  }
}

TEST(CompactStencilEvaluation, EmptyTableWritesNothing) {
  TwoScaleMesh mesh;
  mesh.control_vertices = {{1, 2, 3}};
  WorkerPool pool(2);
  for (KernelPath path : available_paths()) {
    Output out(8, 0);
    evaluate_compact_stencils_fast(compact_table_of(mesh), mesh.control_vertices.data(), out.data,
                                   &pool, StencilOutput::kPositionNormal, path);
    EXPECT_EQ(out.data[0], -12345.0f) << kernel_path_name(path);
  }
}

}  // namespace

namespace {

// Grouped, a scattered model's patches fill whole slices again: every slice shares its list,
// the vertex order is a permutation, and the evaluation in the table's order is StencilTable's
// at the vertices it names, bit for bit. A bad index is named by the model's vertex number.
TEST(CompactStencilTable, GroupedOrderGivesEveryPatchItsOwnSlices) {
  const TwoScaleMesh patches =
      scattered(build_mesh(TorusModel({.cv_u = 8, .cv_v = 4, .fine_u = 128, .fine_v = 32})));
  CompactStencilTable table;
  std::string error;
  ASSERT_TRUE(table.build(patches, &error, CompactStencilTable::Order::kGrouped)) << error;
  EXPECT_EQ(table.per_lane_slice_count(), 0u);
  EXPECT_EQ(table.index_count(), size_t{8 * 4} * 16);
  const std::vector<uint32_t>& order = table.vertex_order();
  ASSERT_EQ(order.size(), patches.fine_vertex_count());
  std::vector<bool> seen(order.size(), false);
  for (uint32_t j : order) {
    ASSERT_LT(j, order.size());
    EXPECT_FALSE(seen[j]) << j;
    seen[j] = true;
  }
  WorkerPool pool(2);
  for (StencilOutput output : {StencilOutput::kPositionNormal, StencilOutput::kFootFrame}) {
    const uint32_t floats = stencil_output_floats(output);
    const std::vector<float> plain = plain_outputs(patches, output);
    std::vector<float> expected(plain.size());
    for (size_t p = 0; p < order.size(); ++p)
      std::copy_n(&plain[floats * size_t{order[p]}], floats, &expected[floats * p]);
    for (KernelPath path : available_paths()) {
      Output out(expected.size(), 0);
      evaluate_compact_stencils_fast(table, patches.control_vertices.data(), out.data, &pool,
                                     output, path);
      EXPECT_EQ(out.bits(), bits(expected)) << kernel_path_name(path) << ", " << floats;
    }
  }

  // A model whose slices all share their lists keeps its order.
  const TwoScaleMesh ordered =
      build_mesh(TorusModel({.cv_u = 6, .cv_v = 5, .fine_u = 48, .fine_v = 10}));
  ASSERT_TRUE(table.build(ordered, &error, CompactStencilTable::Order::kGrouped)) << error;
  EXPECT_TRUE(table.vertex_order().empty());

  TwoScaleMesh bad = scattered(ragged_torus_mesh());
  bad.fine_vertices[100].coefficients[0].cv = 9999;
  EXPECT_FALSE(table.build(bad, &error, CompactStencilTable::Order::kGrouped));
  EXPECT_EQ(error, "stencil table: vertex 100 coefficient 0 names control vertex 9999 of 48");
  EXPECT_TRUE(table.vertex_order().empty());
}

}  // namespace
