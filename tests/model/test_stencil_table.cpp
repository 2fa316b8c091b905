#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/stencil_table.h"
#include "tests/model/model_fixtures.h"
#include "tests/model/stencil_fixtures.h"

namespace {

std::vector<float> reference(const StencilTable& table, const TwoScaleMesh& mesh,
                             StencilOutput output) {
  std::vector<float> out(size_t{table.vertex_count()} * stencil_output_floats(output));
  evaluate_stencils(table, mesh.control_vertices.data(), out.data(), output);
  return out;
}

TEST(StencilTable, SlicesHoldEachVertexsCoefficientsInRowsOfEightLanes) {
  // Nine vertices: slice 0 with counts 0..7 (widest 7), slice 1 holding vertex 8 alone.
  TwoScaleMesh mesh;
  mesh.control_vertices.resize(20);
  mesh.fine_vertices.resize(9);
  for (uint32_t j = 0; j < 9; ++j) {
    FineScaleVertex& v = mesh.fine_vertices[j];
    v.displacement = float(j);
    v.tangent_v = {0.5f, 0.25f, float(j)};
    for (uint32_t s = 0; s < j % 8 + (j == 8 ? 2 : 0); ++s) {
      v.coefficients.push_back({int32_t(j + s), float(j), float(s), -float(s)});
    }
  }
  const StencilTable t = table_of(mesh);
  ASSERT_EQ(t.slice_count(), 2u);
  EXPECT_EQ(t.row_offsets()[0], 0u);
  EXPECT_EQ(t.row_offsets()[1], 7u);
  EXPECT_EQ(t.row_offsets()[2], 9u);
  EXPECT_EQ(t.coefficient_count(), 28u + 2u);
  EXPECT_EQ(t.counts()[5], 5u);
  EXPECT_EQ(t.counts()[9], 0u);  // lane past the last vertex
  // Coefficient 3 of vertex 6: row 3, lane 6.
  EXPECT_EQ(t.cv_indices()[3 * 8 + 6], 9);
  EXPECT_EQ(t.weights()[3 * 24 + 6], 6.0f);
  EXPECT_EQ(t.weights()[3 * 24 + 8 + 6], 3.0f);
  EXPECT_EQ(t.weights()[3 * 24 + 16 + 6], -3.0f);
  // Padding: row 6 of vertex 2 (2 coefficients).
  EXPECT_EQ(t.cv_indices()[6 * 8 + 2], 0);
  EXPECT_EQ(t.weights()[6 * 24 + 2], 0.0f);
  // Coefficient 1 of vertex 8: slice 1, row 7 + 1, lane 0.
  EXPECT_EQ(t.cv_indices()[8 * 8 + 0], 9);
  // Per-vertex fields of vertex 8 (slice 1, lane 0) and vertex 3.
  EXPECT_EQ(t.vertex_fields()[56 + 0], 8.0f);
  EXPECT_EQ(t.vertex_fields()[56 + 6 * 8], 8.0f);
  EXPECT_EQ(t.vertex_fields()[4 * 8 + 3], 0.5f);
}

TEST(StencilTable, RefusesBadInputWithTheReason) {
  TwoScaleMesh mesh = worked_example_mesh();
  mesh.fine_vertices[2].coefficients[1].cv = 3;
  StencilTable table;
  std::string error;
  EXPECT_FALSE(table.build(mesh, &error));
  EXPECT_EQ(error, "stencil table: vertex 2 coefficient 1 names control vertex 3 of 3");
  EXPECT_EQ(table.vertex_count(), 0u);

  struct Case {
    const char* name;
    StencilTable::Csr csr;
  };
  const Case cases[] = {
      {"no offsets", {{}, {}, {}, {}, {}}},
      {"not from 0", {{1, 1}, {0}, {1}, {0}, {0}}},
      {"past the end", {{0, 2}, {0}, {1}, {0}, {0}}},
      {"descending", {{0, 2, 1, 2}, {0, 0}, {1, 1}, {0, 0}, {0, 0}}},
      {"short weights", {{0, 2}, {0, 1}, {1, 1}, {0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(table.assign(c.csr, 3, &error)) << c.name;
    EXPECT_NE(error.find("CSR offsets"), std::string::npos) << c.name << ": " << error;
  }
  EXPECT_FALSE(table.assign({{0, 1}, {-1}, {1}, {0}, {0}}, 3, &error));
  EXPECT_EQ(error, "stencil table: vertex 0 coefficient 0 names control vertex -1 of 3");
}

TEST(StencilReference, WorkedExampleGivesItsThreePositionsAndNormal) {
  const TwoScaleMesh mesh = worked_example_mesh();
  const std::vector<float> out = reference(table_of(mesh), mesh, StencilOutput::kPositionNormal);
  const std::vector<float> expected = {0, 0, 0.5f, 0, 0, 1,    1, 0, 0.5f,
                                       0, 0, 1,    0, 1, 0.5f, 0, 0, 1};
  EXPECT_EQ(out, expected);
}

// The table's reference against the rule on the coefficient lists, bit for bit, for both
// outputs, on the worked example, a plain torus and a ragged one.
TEST(StencilReference, EqualsTheRuleOnTheCoefficientListsBitForBit) {
  struct Case {
    const char* name;
    TwoScaleMesh mesh;
  };
  const Case cases[] = {
      {"worked example", worked_example_mesh()},
      {"torus", build_mesh(TorusModel({.cv_u = 6, .cv_v = 5, .fine_u = 16, .fine_v = 9}))},
      {"ragged torus", ragged_torus_mesh()},
  };
  for (const Case& c : cases) {
    const StencilTable table = table_of(c.mesh);
    for (StencilOutput output : {StencilOutput::kPositionNormal, StencilOutput::kFootFrame}) {
      EXPECT_EQ(bits(reference(table, c.mesh, output)), bits(rule_outputs(c.mesh, output)))
          << c.name << (output == StencilOutput::kFootFrame ? ", foot frame" : "");
    }
  }
}

TEST(StencilReference, EveryCoefficientCounts) {
  const TwoScaleMesh mesh = ragged_torus_mesh();
  const std::vector<float> full = reference(table_of(mesh), mesh, StencilOutput::kFootFrame);
  for (uint32_t j : {0u, 11u, mesh.fine_vertex_count() - 1}) {
    const TwoScaleMesh dropped = without_coefficient(mesh, j, 1);
    EXPECT_NE(bits(reference(table_of(dropped), dropped, StencilOutput::kFootFrame)), bits(full))
        << "vertex " << j;
  }
}

}  // namespace
