// The fine part read by several threads gives what one thread reads, in any file layout,
// and fails on the same item with the same message.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/fine_part_reader.h"
#include "model/model_text_parser.h"
#include "tests/model/fscanf_reference_reader.h"
#include "tests/model/reader_test_files.h"

namespace {

using model_text::FinePartCounts;
using model_text::FinePartError;

// How the generated text is laid out.
enum class Layout {
  kOneRecordPerLine,
  kRecordsOverSeveralLines,  // some lines without '(' start inside a record
  kOneLine,
  kCrLfBlankLinesAndIndent,
  kTrailingTextWithParentheses,
  kTrianglesSeveralPerLine,
};

struct Generated {
  std::string text;  // the fine part: records, then triangles, then any trailing text
  FinePartCounts counts;
};

// bad_record: that record's first cv lies beyond the control vertices; bad_triangle: that
// triangle's last index lies beyond the fine vertices.
Generated generate(Layout layout, uint32_t fine_count, uint32_t triangle_count, uint32_t seed,
                   int64_t bad_record = -1, int64_t bad_triangle = -1) {
  std::mt19937 rng(seed);
  const uint32_t cv_count = 50;
  const auto number = [&] { return std::to_string(int(rng() % 2001) - 1000) + "e-3"; };
  const auto blank = [&]() -> std::string {
    switch (layout) {
      case Layout::kOneLine:
        return " ";
      case Layout::kRecordsOverSeveralLines:
        return rng() % 4 == 0 ? "\n" : " ";
      case Layout::kCrLfBlankLinesAndIndent:
        return rng() % 8 == 0 ? "\r\n\r\n   " : "\t";
      default:
        return " ";
    }
  };
  const std::string eol = layout == Layout::kOneLine                   ? " "
                          : layout == Layout::kCrLfBlankLinesAndIndent ? "\r\n  "
                                                                       : "\n";
  std::string t;
  for (uint32_t i = 0; i < fine_count; ++i) {
    t += number() + blank() + "(" + number() + " " + number() + " " + number() + ")" + blank();
    t += '(';  // appended alone: "(" + std::string&& trips a false -Wrestrict in GCC 12
    t += number() + blank() + number() + " " + number() + ")" + blank();
    const bool bad = i == bad_record;
    const uint32_t m = rng() % 5 + (bad ? 1 : 0);  // some records have no coefficients
    t += std::to_string(m);
    for (uint32_t j = 0; j < m; ++j) {
      const uint32_t cv = bad && j == 0 ? cv_count + 7 : rng() % cv_count;
      t += blank() + "(" + std::to_string(cv) + " " + number() + " " + number() + blank() +
           number() + ")";
    }
    t += eol;
  }
  for (uint32_t i = 0; i < triangle_count; ++i) {
    for (int k = 0; k < 3; ++k) {
      const uint32_t index = i == bad_triangle && k == 2 ? fine_count + 3 : rng() % fine_count;
      t += std::to_string(index) + (k < 2 ? " " : "");
    }
    t += layout == Layout::kTrianglesSeveralPerLine && i % 4 != 3 ? " " : eol;
  }
  if (layout == Layout::kTrailingTextWithParentheses) {
    for (int k = 0; k < 50; ++k) t += "0.5 (0 1 0) (0 0 1) 1 (3 1 0 0) trailing\n";
  }
  return {t, {cv_count, fine_count, triangle_count}};
}

struct Result {
  bool loaded = false;
  TwoScaleMesh mesh;  // the fine part in fine_vertices and faces
  std::string message;
};

Result read(const std::string& text, const FinePartCounts& counts, unsigned threads,
            size_t min_chunk) {
  Result r;
  FinePartError error;
  const model_text::Cursor c{text.data(), text.data() + text.size()};
  r.loaded = model_text::read_fine_part(c, counts, threads, min_chunk, r.mesh.fine_vertices,
                                        r.mesh.faces, error);
  if (!r.loaded) {
    r.message = model_text::format_error("f", text.data(), text.data() + text.size(), error.error,
                                         error.index_base);
  }
  return r;
}

void expect_same_for_all_splits(const std::string& text, const FinePartCounts& counts) {
  const Result one = read(text, counts, 1, 1);
  for (unsigned threads : {2u, 3u, 8u, 16u}) {
    for (size_t min_chunk : {size_t{1}, size_t{37}, size_t{500}, size_t{4096}}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", stretch " + std::to_string(min_chunk));
      const Result many = read(text, counts, threads, min_chunk);
      ASSERT_EQ(many.loaded, one.loaded) << many.message;
      EXPECT_EQ(many.message, one.message);
      if (one.loaded) {
        EXPECT_EQ(model_difference(many.mesh, one.mesh), "");
      }
    }
  }
}

TEST(ReaderThreads, EveryLayoutReadsAsWithOneThread) {
  for (Layout layout : {Layout::kOneRecordPerLine, Layout::kRecordsOverSeveralLines,
                        Layout::kOneLine, Layout::kCrLfBlankLinesAndIndent,
                        Layout::kTrailingTextWithParentheses, Layout::kTrianglesSeveralPerLine}) {
    SCOPED_TRACE("layout " + std::to_string(int(layout)));
    const Generated g = generate(layout, 300, 500, 7 + int(layout));
    const Result one = read(g.text, g.counts, 1, 1);
    ASSERT_TRUE(one.loaded) << one.message;
    ASSERT_EQ(one.mesh.fine_vertex_count(), 300u);
    ASSERT_EQ(one.mesh.triangle_count(), 500u);
    expect_same_for_all_splits(g.text, g.counts);
  }
}

TEST(ReaderThreads, EmptySectionsAndTinyInputs) {
  const Generated g = generate(Layout::kOneRecordPerLine, 40, 60, 3);
  expect_same_for_all_splits(g.text, {50, 40, 0});  // triangles not read at all
  const Generated only_triangles = generate(Layout::kOneRecordPerLine, 1, 200, 4);
  const std::string triangles = only_triangles.text.substr(only_triangles.text.find('\n') + 1);
  expect_same_for_all_splits(triangles, {50, 1, 200});
  expect_same_for_all_splits("", {50, 0, 0});
  expect_same_for_all_splits("\n\n", {50, 0, 1});
}

// Each fault at several places, around the stretch boundaries of the splits above.
TEST(ReaderThreads, FaultsAreFoundWhereOneThreadFindsThem) {
  const Generated g = generate(Layout::kOneRecordPerLine, 200, 300, 11);
  const std::string& t = g.text;
  std::vector<std::string> broken;
  for (int64_t at : {0, 1, 57, 100, 163, 199}) {
    broken.push_back(generate(Layout::kOneRecordPerLine, 200, 300, 11, at, -1).text);
  }
  for (int64_t at : {0, 1, 90, 150, 299}) {
    broken.push_back(generate(Layout::kOneRecordPerLine, 200, 300, 11, -1, at).text);
  }
  for (size_t at :
       {size_t{1}, t.size() / 7, t.size() / 3, t.size() / 2, t.size() * 4 / 5, t.rfind(' ')}) {
    broken.push_back(t.substr(0, at));
    // A '(' after a blank stands where a number or the closing character must.
    std::string paren = t;
    paren.insert(t.find(' ', at - 1) + 1, 1, '(');
    broken.push_back(paren);
  }
  for (size_t k = 0; k < broken.size(); ++k) {
    SCOPED_TRACE("fault " + std::to_string(k));
    const Result one = read(broken[k], g.counts, 1, 1);
    EXPECT_FALSE(one.loaded);
    expect_same_for_all_splits(broken[k], g.counts);
  }
  // Counts that disagree with the text: a record read as a triangle, a triangle read as a
  // record.
  for (FinePartCounts counts : {FinePartCounts{50, 199, 300}, FinePartCounts{50, 201, 300},
                                FinePartCounts{50, 200, 301}, FinePartCounts{5, 200, 300}}) {
    const Result one = read(t, counts, 1, 1);
    EXPECT_FALSE(one.loaded);
    expect_same_for_all_splits(t, counts);
  }
}

// The whole reader on a file large enough to be split by load itself.
TEST(ReaderThreads, LoadSplitsLargeFilesAndMatchesFscanf) {
  const Generated g = generate(Layout::kRecordsOverSeveralLines, 30000, 50000, 5);
  std::string text = "50 1\n";
  for (int i = 0; i < 50; ++i) text += std::to_string(i) + " " + std::to_string(i * 0.25) + " 1\n";
  text += "4 0 1 2 3\n";
  text += std::to_string(g.counts.fine_vertices) + " " + std::to_string(g.counts.triangles) + "\n";
  text += g.text;
  ASSERT_GT(text.size(), 3 * model_text::kDefaultMinChunkBytes);
  const std::string path = write_model_file("large.tsm", text);
  TwoScaleMesh reference;
  std::string reason;
  ASSERT_TRUE(read_with_fscanf(path.c_str(), reference, reason)) << reason;
  for (unsigned threads : {1u, 4u, 0u}) {
    TwoScaleMesh mesh;
    std::string messages;
    ASSERT_TRUE(load_capturing(mesh, path, threads, messages)) << messages;
    EXPECT_EQ(model_difference(mesh, reference), "") << threads << " threads";
  }
}

}  // namespace
