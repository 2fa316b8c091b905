#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/stencil_evaluator.h"
#include "model/stencil_table.h"
#include "model/worker_pool.h"
#include "tests/model/stencil_fixtures.h"

namespace {

// Every path, both outputs, one thread and a pool, aligned (streaming stores) and not:
// the reference's bits, every float written and none past the last vertex. The ragged torus has
// slices of unequal counts, a vertex without coefficients, a frame without a normal and a partial
// last slice.
TEST(StencilEvaluator, EqualsTheReferenceBitForBit) {
  const TwoScaleMesh mesh = ragged_torus_mesh();
  const StencilTable table = table_of(mesh);
  WorkerPool pool(3);
  for (KernelPath path : available_paths()) {
    for (StencilOutput output : {StencilOutput::kPositionNormal, StencilOutput::kFootFrame}) {
      const std::vector<float> expected = rule_outputs(mesh, output);
      for (WorkerPool* p : {static_cast<WorkerPool*>(nullptr), &pool}) {
        for (size_t misalign : {0, 1}) {
          Output out(expected.size(), misalign);
          evaluate_stencils_fast(table, mesh.control_vertices.data(), out.data, p, output, path);
          EXPECT_EQ(out.bits(), bits(expected))
              << kernel_path_name(path) << ", " << stencil_output_floats(output) << " floats, pool "
              << (p != nullptr) << ", misaligned by " << misalign;
          EXPECT_TRUE(out.guard_intact()) << "written past the last vertex, "
                                          << kernel_path_name(path) << ", pool " << (p != nullptr);
        }
      }
    }
  }
}

// A table missing one coefficient of one vertex must give a different result: the
// comparison above sees every coefficient, in the first, a middle and the last slice.
TEST(StencilEvaluator, ADroppedCoefficientShows) {
  const TwoScaleMesh mesh = ragged_torus_mesh();
  WorkerPool pool(2);
  for (KernelPath path : available_paths()) {
    for (StencilOutput output : {StencilOutput::kPositionNormal, StencilOutput::kFootFrame}) {
      const std::vector<float> expected = rule_outputs(mesh, output);
      for (uint32_t j : {3u, 150u, mesh.fine_vertex_count() - 1}) {
        const StencilTable table = table_of(without_coefficient(mesh, j, 0));
        Output out(expected.size(), 0);
        evaluate_stencils_fast(table, mesh.control_vertices.data(), out.data, &pool, output, path);
        const size_t floats = stencil_output_floats(output);
        const std::vector<uint32_t> got = out.bits();
        const std::vector<uint32_t> want = bits(expected);
        EXPECT_FALSE(std::equal(got.begin() + j * floats, got.begin() + (j + 1) * floats,
                                want.begin() + j * floats))
            << kernel_path_name(path) << ", vertex " << j;
      }
    }
  }
}

TEST(StencilEvaluator, EmptyTableWritesNothing) {
  TwoScaleMesh mesh;
  mesh.control_vertices = {{1, 2, 3}};
  const StencilTable table = table_of(mesh);
  WorkerPool pool(2);
  for (KernelPath path : available_paths()) {
    Output out(8, 0);
    evaluate_stencils_fast(table, mesh.control_vertices.data(), out.data, &pool,
                           StencilOutput::kPositionNormal, path);
    EXPECT_EQ(out.data[0], -12345.0f) << kernel_path_name(path);
  }
}

TEST(StencilEvaluator, LargeTableOnManyThreadsEqualsTheReference) {
  const TwoScaleMesh mesh =
      build_mesh(TorusModel({.cv_u = 16, .cv_v = 8, .fine_u = 301, .fine_v = 97}));
  const StencilTable table = table_of(mesh);
  WorkerPool pool(0);
  const std::vector<float> expected = rule_outputs(mesh, StencilOutput::kPositionNormal);
  Output out(expected.size(), 0);
  evaluate_stencils_fast(table, mesh.control_vertices.data(), out.data, &pool);
  EXPECT_EQ(out.bits(), bits(expected)) << pool.thread_count() << " threads";
}

}  // namespace
