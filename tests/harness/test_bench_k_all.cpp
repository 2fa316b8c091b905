// k = all (every control vertex animated): read from --bench-k and shown as "all" in the
// table, the progress line and both results files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/bench_options.h"
#include "harness/bench_results.h"
#include "harness/option_values.h"
#include "tests/harness/test_bench_results_parsing.h"

namespace {

TEST(BenchKAll, ReadBesideNumbersAndNothingLikeIt) {
  struct Case {
    const char* text;
    bool accepted;
    std::vector<int> ks;
  };
  const Case cases[] = {
      {"all", true, {kAllControlVertices}},
      {"0,all,4", true, {0, kAllControlVertices, 4}},
      {"All", false, {}},
      {"all4", false, {}},
      {"all,", false, {}},
      {" all", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BenchOptions options;
    std::string error;
    EXPECT_EQ(read_bench_k(options, c.text, error), c.accepted) << error;
    if (c.accepted) {
      EXPECT_EQ(options.k_values, c.ks);
    } else {
      EXPECT_NE(error.find("or all"), std::string::npos) << error;
    }
  }
}

TEST(BenchKAll, ShownAsAllInTheTableTheProgressAndTheFiles) {
  BenchResults r;
  BenchRow row;
  row.renderer = '4';
  row.k = kAllControlVertices;
  row.frames = 10;
  row.seconds = 1.0;
  set_throughput(row, 100, 200);
  r.rows.push_back(row);

  EXPECT_NE(format_results_table(r).find("\n4         all ok "), std::string::npos)
      << format_results_table(r);
  EXPECT_EQ(progress_line(2, 3, '4', kAllControlVertices), "[2/3] renderer 4, k = all ...");

  const auto csv = results_parsing::parse_csv(format_results_csv(r));
  ASSERT_TRUE(csv.has_value());
  ASSERT_EQ(csv->records.size(), 2u);
  EXPECT_EQ(csv->records[1][1], "all");

  const auto json = results_parsing::parse_json(format_results_json(r));
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ((*json)["rows"].array[0]["k"].string, "all");
}

}  // namespace
