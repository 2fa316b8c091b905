// The model file reader against hand-made files and against the fscanf reader.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/model_text_reader.h"
#include "model/text_window.h"
#include "model/two_scale_mesh.h"
#include "tests/model/fscanf_reference_reader.h"
#include "tests/model/reader_test_files.h"

namespace {

// Works on its own copy of the text. If the pattern is missing, the test is marked as failed and
// the text comes back unchanged, so an edit that no longer fits the base model can't go unnoticed.
// EXPECT is used because ASSERT can't stand in a function that returns a value.
std::string replaced_first(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Needed where the pattern also occurs earlier: "0 1 2\n" ends the control polygon line as well as
// being the whole triangle line, and only the last one is the triangle.
std::string replaced_last(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.rfind(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The search goes on behind the inserted text, so turning "\n" into "\r\n" doesn't find its own
// line break again and loop forever. The pattern must not be empty.
std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

const std::string kBase = kThreeVertexModel;
// The three fine vertex records, cut from the first "0.5" up to the final triangle. kBase must be
// defined before this line, since initialisation follows the order of definition.
const std::string kRecords =
    kBase.substr(kBase.find("0.5"), kBase.rfind("0 1 2") - kBase.find("0.5"));

TEST(Reader, LoadsTheThreeVertexExample) {
  const std::string path = write_model_file("example.tsm", kBase);
  TwoScaleMesh mesh;
  std::string messages;
  ASSERT_TRUE(load_capturing(mesh, path, 1, messages)) << messages;
  EXPECT_EQ(messages, "");
  ASSERT_EQ(mesh.control_vertex_count(), 3u);
  EXPECT_EQ(mesh.control_vertices[1], (Vec3f{1, 0, 0}));
  EXPECT_EQ(mesh.control_vertices[2], (Vec3f{0, 1, 0}));
  EXPECT_EQ(mesh.modified, std::vector<bool>(3, false));
  ASSERT_EQ(mesh.fine_vertex_count(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const FineScaleVertex& v = mesh.fine_vertices[i];
    EXPECT_EQ(v.displacement, 0.5f);
    EXPECT_EQ(v.tangent_u, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(v.tangent_v, (std::array<float, 3>{0, 0, 1}));
    ASSERT_EQ(v.coefficients.size(), 3u);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(v.coefficients[j].cv, j);
      // Fine vertex i takes its whole point weight from control vertex i. In the text, "(0 1 -1
      // -1)" reads as cv 0, w_pt 1, w_du -1 and w_dv -1.
      EXPECT_EQ(v.coefficients[j].w_pt, i == uint32_t(j) ? 1.0f : 0.0f);
    }
    EXPECT_EQ(v.coefficients[0].w_du, -1.0f);
    EXPECT_EQ(v.coefficients[0].w_dv, -1.0f);
    EXPECT_EQ(v.coefficients[1].w_du, 1.0f);
    EXPECT_EQ(v.coefficients[2].w_dv, 1.0f);
  }
  ASSERT_EQ(mesh.triangle_count(), 1u);
  EXPECT_EQ(mesh.faces[0].v[0], 0);
  EXPECT_EQ(mesh.faces[0].v[2], 2);
}

struct FileCase {
  const char* name;
  std::string text;
  bool loads;
  // Stays 0 for files that load, where it is not looked at.
  int error_line;  // where a failing file's message points
};

// Files that load or fail the same way with fscanf and with the production reader.
std::vector<FileCase> file_cases() {
  const std::string b = kBase;
  return {
      {"example", b, true, 0},
      {"no polygons", "3 0\n0 0 0\n1 0 0\n0 1 0\n3 1\n" + kRecords + "0 1 2\n", true, 0},
      {"polygons of any corner count",
       replaced_first(replaced_first(b, "3 1\n0 0 0", "3 4\n0 0 0"), "3 0 1 2\n",
                      "3 0 1 2\n0\n5 9 -9 +9 99 0\n1 -7\n"),
       true, 0},
      {"vertex without coefficients", replaced_first(b, "3 (0 1 -1 -1) (1 0 1 0) (2 0 0 1)", "0"),
       true, 0},
      {"free text before the tangents",
       replaced_first(b, "0.5 (0 1 0) (0 0 1)", "0.5 tangents u=(0 1 0), v = (0 0 1)"), true, 0},
      {"'(' right after the displacement", replaced_first(b, "0.5 (", "0.5("), false, 7},
      {"blank before tangent_v's ')'", replaced_first(b, "(0 0 1) 3", "(0 0 1 ) 3"), false, 7},
      {"any character after tangent_v", replaced_first(b, "(0 0 1) 3", "(0 0 1x3"), true, 0},
      {"any character after tangent_u", replaced_first(b, "(0 1 0) (", "(0 1 0] ("), true, 0},
      {"blank before a coefficient's ')'", replaced_first(b, "(0 1 -1 -1)", "(0 1 -1 -1 )"), true,
       0},
      {"extra number in a coefficient", replaced_first(b, "(1 0 1 0)", "(1 0 1 0 7)"), true, 0},
      {"no text between coefficients", replaced_first(b, "-1) (1", "-1)(1"), false, 7},
      {"one number per line", replaced_all(b, " ", "\n"), true, 0},
      {"all on one line", replaced_all(b, "\n", " "), true, 0},
      {"tabs, CR LF and form feeds", replaced_all(replaced_all(b, "\n", "\r\n"), " ", "\t\f "),
       true, 0},
      {"trailing text", b + "end (of the) file 1 2 (x\n", true, 0},
      {"no final line break", b.substr(0, b.size() - 1), true, 0},
      {"ends inside the triangle list", replaced_first(b, "3 1\n0.5", "3 2\n0.5"), false, 10},
      {"last triangle cut short", replaced_last(b, "0 1 2\n", "0 1\n"), false, 10},
      {"short triangle that scanf would resync",
       replaced_last(replaced_first(b, "3 1\n0.5", "3 2\n0.5"), "0 1 2\n", "0 1 - 2 0 1\n"), false,
       10},
      {"short control vertex", replaced_first(b, "1 0 0\n", "1 0 -\n"), false, 3},
      {"signs",
       replaced_first(b, "0.5 (0 1 0) (0 0 1) 3 (0 1 -1 -1)",
                      "+0.5 (+0 +1 -0) (-0 0 +1) +3 (+0 +1 -1 -1)"),
       true, 0},
      {"exponents",
       replaced_first(replaced_first(b, "1 0 0\n", "1e0 0e-7 0E+5\n"), "0.5 (0 1 0)",
                      "5e-1 (0 1e 0)"),
       true, 0},
      {"'e' after a complete exponent", replaced_first(b, "0.5 (", "0.5e0E ("), true, 0},
      {"exponent without digits", replaced_first(b, "(0 0 1) 3", "(0 0 1e+) 3"), true, 0},
      {"hexadecimal floats", replaced_first(b, "0 1 0\n", "0x0 0x1p0 -0x.8P+1\n"), true, 0},
      {"hexadecimal prefix alone", replaced_first(b, "1 0 0\n", "0x 0 0\n"), false, 3},
      {"hexadecimal prefix and point", replaced_first(b, "1 0 0\n", "1 0x. 0\n"), true, 0},
      {"lone sign", replaced_first(b, "1 0 0\n", "1 - 0\n"), false, 3},
      {"lone point", replaced_first(b, "1 0 0\n", "1 . 0\n"), false, 3},
      {"infinite coordinate", replaced_first(b, "1 0 0\n", "inf 0 0\n"), false, 3},
      {"NaN weight", replaced_first(b, "(1 1 1 0)", "(1 1 nan 0)"), false, 8},
      {"float beyond the 32-bit range", replaced_first(b, "0.5 (", "1e39 ("), false, 7},
      {"float below the 32-bit range", replaced_first(b, "0.5 (", "1e-50 ("), true, 0},
      {"negative count", "-" + b, false, 1},
      {"control vertex count beyond the file",
       replaced_first(b, "3 1\n0 0 0", "2000000000 1\n0 0 0"), false, 1},
      {"corner count beyond the file", replaced_first(b, "3 0 1 2\n", "2000000000 0 1 2\n"), false,
       5},
      {"triangle count beyond the file", replaced_first(b, "3 1\n0.5", "3 2000000000\n0.5"), false,
       6},
      {"count beyond the file", replaced_first(b, "3 1\n0.5", "2000000000 1\n0.5"), false, 6},
      {"coefficient count beyond the file", replaced_first(b, "3 (0 1", "2000000 (0 1"), false, 7},
      {"negative coefficient count", replaced_first(b, "3 (0 1", "-1 (0 1"), false, 7},
      {"negative corner count", replaced_first(b, "3 0 1 2\n", "-1 0 1 2\n"), false, 5},
      {"cv outside the control vertices", replaced_first(b, "(2 1 0 1)", "(3 1 0 1)"), false, 9},
      {"negative cv", replaced_first(b, "(1 1 1 0)", "(-1 1 1 0)"), false, 8},
      {"triangle index outside", replaced_last(b, "0 1 2\n", "0 1 3\n"), false, 10},
      {"negative triangle index", replaced_last(b, "0 1 2\n", "0 -1 2\n"), false, 10},
      {"text instead of a count", "x" + b, false, 1},
      {"empty file", "", false, 1},
      {"only white space", " \n\n", false, 2},
      {"no triangles and no last ')'",
       replaced_last(replaced_first(b, "3 1\n0.5", "3 0\n0.5"), "(2 1 0 1)\n0 1 2\n", "(2 1 0 1"),
       true, 0},
      {"ends inside a record", b.substr(0, b.find("(1 1 1 0)")), false, 8},
  };
}

// Through a pipe the text arrives in windows of a few bytes at first: every file gives the
// model and the message it gives whole, except that a pipe's counts are not weighed against
// a rest of unknown length (the read fails later, at the text that is missing).
TEST(Reader, HandMadeFilesReadTheSameThroughAPipe) {
  for (const FileCase& c : file_cases()) {
    // Small first windows put window borders inside numbers and between tokens. With a first
    // window of 1, even the opening count and the blank after it arrive apart.
    for (size_t first_window : {size_t{1}, size_t{7}, size_t{64}}) {
      SCOPED_TRACE(std::string(c.name) + ", first window " + std::to_string(first_window));
      TextWindow whole_text(c.text.data(), c.text.data() + c.text.size());
      TwoScaleMesh whole;
      std::string whole_message;
      const bool whole_loaded = read_model("m", whole_text, 1, 1, whole, whole_message);
      // Declared before the window that reads from its descriptor, so it is destroyed after it.
      PipeFeed feed(c.text);
      TextWindow piped_text(feed.fd(), size_t{1} << 20, first_window);
      TwoScaleMesh piped;
      std::string piped_message;
      ASSERT_EQ(read_model("m", piped_text, 1, 1, piped, piped_message), whole_loaded)
          << piped_message;
      // Loaded pairs must agree as models and failed pairs as messages. When the whole text was
      // refused for a count such as 2000000000, only the failure itself is compared, because the
      // pipe reports a different place.
      if (whole_loaded) {
        EXPECT_EQ(model_difference(piped, whole), "");
      } else if (whole_message.find("more than the rest of the file") == std::string::npos) {
        EXPECT_EQ(piped_message, whole_message);
      }
    }
  }
}

TEST(Reader, MatchesFscanfOnHandMadeFiles) {
  int index = 0;
  for (const FileCase& c : file_cases()) {
    SCOPED_TRACE(c.name);
    // The running index gives every case its own file, so the file behind a failure is still there
    // to look at after the later cases have run.
    const std::string path = write_model_file("case" + std::to_string(index++) + ".tsm", c.text);
    TwoScaleMesh reference;
    std::string reason;
    // The reference reader is held to the table too, so a wrong entry shows up here and isn't
    // blamed on the production reader.
    EXPECT_EQ(read_with_fscanf(path.c_str(), reference, reason), c.loads) << reason;
    TwoScaleMesh mesh;
    std::string messages;
    const bool loaded = load_capturing(mesh, path, 1, messages);
    ASSERT_EQ(loaded, c.loads) << messages;
    if (loaded) {
      EXPECT_EQ(model_difference(mesh, reference), "");
      EXPECT_EQ(messages, "");
    } else {
      // One line naming the file and the line, nothing else.
      const std::string prefix = path + ":" + std::to_string(c.error_line) + ": ";
      // rfind with position 0 can match only at the start, which makes this a test for the prefix
      // without searching the rest of the message.
      EXPECT_EQ(messages.rfind(prefix, 0), 0u) << messages;
      EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
      // A failed load must leave an empty mesh, even when the fault is on the last line and
      // everything before it was read.
      EXPECT_EQ(mesh.control_vertex_count() + mesh.fine_vertex_count() + mesh.triangle_count(), 0u);
    }
  }
}

TEST(Reader, MessagesSayWhatIsWrong) {
  struct Case {
    std::string text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {replaced_first(kBase, "(2 1 0 1)", "(3 1 0 1)"),
       ":9: the control vertex of coefficient 2 of fine vertex 2 is 3, outside the 3 control "
       "vertices\n"},
      {replaced_last(kBase, "0 1 2\n", "0 1\n"),
       ":10: the file ends where index 2 of triangle 0 was expected\n"},
      {replaced_first(kBase, "1 0 0\n", "inf 0 0\n"),
       ":3: coordinate x of control vertex 1 \"inf\" is not a finite 32-bit float\n"},
      {replaced_first(kBase, "0.5 (", "0.5("),
       ":7: found '(' directly where the text before tangent_u of fine vertex 0 must stand\n"},
      {replaced_first(kBase, "(0 0 1) 3", "(0 0 1 ) 3"),
       ":7: expected the coefficient count of fine vertex 0, found \") 3 (0 1 -1 -1) (1 0 1 0\"\n"},
      {replaced_first(kBase, "3 1\n0.5", "2000000000 1\n0.5"),
       ":6: the number of fine vertices (2000000000) is more than the rest of the file can "
       "hold\n"},
      {replaced_first(kBase, "3 0 1 2", "3 0 1 4294967296"),
       ":5: corner 2 of control polygon 0 \"4294967296\" does not fit in a 32-bit integer\n"},
  };
  for (const Case& c : cases) {
    const std::string path = write_model_file("message.tsm", c.text);
    TwoScaleMesh mesh;
    std::string messages;
    EXPECT_FALSE(load_capturing(mesh, path, 1, messages));
    EXPECT_EQ(messages, path + c.message);
  }
}

TEST(Reader, RejectsIntegersBeyond32BitsThatScanfWouldTruncate) {
  // fscanf stores 4294967296 as 0, a valid cv; the reader refuses the number instead.
  const std::string text = replaced_first(kBase, "(1 1 1 0)", "(4294967297 1 1 0)");
  const std::string path = write_model_file("wide_int.tsm", text);
  TwoScaleMesh reference;
  std::string reason;
  ASSERT_TRUE(read_with_fscanf(path.c_str(), reference, reason));
  // 4294967297 is 2^32 + 1, and its low 32 bits are 1, the very index that was replaced. The
  // reference therefore loads a model that looks right, and only a range check can tell the
  // difference.
  EXPECT_EQ(reference.fine_vertices[1].coefficients[1].cv, 1);
  TwoScaleMesh mesh;
  std::string messages;
  EXPECT_FALSE(load_capturing(mesh, path, 1, messages));
  EXPECT_NE(messages.find(":8: the control vertex of coefficient 1 of fine vertex 1"),
            std::string::npos)
      << messages;
}

TEST(Reader, MissingFileFailsWithItsName) {
  TwoScaleMesh mesh;
  std::string messages;
  // Nothing writes this name, so the load fails on opening. The text after the fixed part of the
  // message is left open by the test.
  const std::string path = testing::TempDir() + "velgo_reader_no_such_file.tsm";
  EXPECT_FALSE(load_capturing(mesh, path, 0, messages));
  EXPECT_EQ(messages.rfind(path + ": cannot open the model file: ", 0), 0u) << messages;
  // The temporary directory itself serves as the path here: it exists, but must be refused with a
  // message of its own.
  EXPECT_FALSE(load_capturing(mesh, testing::TempDir(), 0, messages));
  EXPECT_NE(messages.find("is a directory"), std::string::npos) << messages;
}

TEST(Reader, ALoadReplacesThePreviousModel) {
  TwoScaleMesh mesh;
  std::string messages;
  ASSERT_TRUE(load_capturing(mesh, write_model_file("first.tsm", kBase), 1, messages));
  // One control vertex and no polygons, fine vertices or triangles. Every list has to shrink, so
  // anything left over from the first model shows in the counts below.
  const std::string smaller = "1 0\n5 6 7\n0 0\n";
  ASSERT_TRUE(load_capturing(mesh, write_model_file("second.tsm", smaller), 1, messages));
  EXPECT_EQ(mesh.control_vertex_count(), 1u);
  EXPECT_EQ(mesh.control_vertices[0], (Vec3f{5, 6, 7}));
  EXPECT_EQ(mesh.modified.size(), 1u);
  EXPECT_EQ(mesh.fine_vertex_count(), 0u);
  EXPECT_EQ(mesh.triangle_count(), 0u);
}

// One float token as the x of the only control vertex.
std::string single_float_file(const std::string& token) { return "1 0\n" + token + " 0 0\n0 0\n"; }

TEST(Reader, FloatsRoundExactlyAsScanf) {
  struct Case {
    std::string token;
    float expected;
  };
  // Several tokens sit next to a rounding border. The smallest positive float is about 1.4e-45, so
  // 1e-46 is below half of it and becomes 0, while 7.1e-46 is just above half and rounds up to it.
  // 3.40282356e38 is still nearer to FLT_MAX than to 2^128. The token with 700 zeros needs its
  // exponent applied to the full digit string: 1e-701 times 1e700 is 0.1.
  const std::vector<Case> cases = {
      {"+1.5", 1.5f},
      {"-0", -0.0f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"00012.50", 12.5f},
      {"1e", 1.0f},
      {"1E+", 1.0f},
      {"2.5e-", 2.5f},
      {"0x1.8p1", 3.0f},
      {"-0X.8P+1", -1.0f},
      {"0x10", 16.0f},
      {"0x1p-149", std::bit_cast<float>(0x00000001u)},
      {"1e-46", 0.0f},
      {"7.1e-46", std::bit_cast<float>(0x00000001u)},
      {"3.4028235e38", FLT_MAX},
      {"3.40282356e38", FLT_MAX},
      // Halfway between 1 and the next float: ties to even.
      {"1.000000059604644775390625", 1.0f},
      // Just above halfway: through a double this rounds to the tie and then down to 1.
      {"1.0000000596046447753906251", std::bit_cast<float>(0x3f800001u)},
      {"0.1", 0.1f},
      {"0." + std::string(700, '0') + "1e700", 0.1f},
      {"123456789012345678901234567890", 1.23456789e29f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const std::string path = write_model_file("float.tsm", single_float_file(c.token));
    TwoScaleMesh reference;
    std::string reason;
    ASSERT_TRUE(read_with_fscanf(path.c_str(), reference, reason)) << reason;
    // The expected value is confirmed with fscanf first, so the table doesn't rest on the reader
    // under test.
    EXPECT_TRUE(same_bits(reference.control_vertices[0].x, c.expected));
    TwoScaleMesh mesh;
    std::string messages;
    ASSERT_TRUE(load_capturing(mesh, path, 1, messages)) << messages;
    EXPECT_TRUE(same_bits(mesh.control_vertices[0].x, c.expected))
        << std::hexfloat << mesh.control_vertices[0].x;
  }
  // Tokens that must be refused. 3.4028236e38 lies just past the midpoint between FLT_MAX and
  // 2^128, so it would round to infinity, while the rest are infinities, NaNs or text that doesn't
  // form a number.
  for (const char* token : {"3.4028236e38", "1e39", "-1e39", "inf", "-INFINITY", "nan", "NaN(1)",
                            "infinit", "0x", "+", ".", "e5", "--1"}) {
    SCOPED_TRACE(token);
    const std::string path = write_model_file("float.tsm", single_float_file(token));
    TwoScaleMesh mesh;
    std::string messages;
    EXPECT_FALSE(load_capturing(mesh, path, 1, messages));
    // The token stands on the second line of the file, so the message has to point there whatever
    // is wrong with it.
    EXPECT_EQ(messages.rfind(path + ":2: ", 0), 0u) << messages;
    EXPECT_NE(messages.find("coordinate x of control vertex 0"), std::string::npos) << messages;
  }
}

// Many random floats written with up to 20 significant digits, many of them near a tie
// between two floats, where a parse through double would round twice.
TEST(Reader, RandomFloatsMatchFscanfBitForBit) {
  std::string text;
  const int count = 30000;
  text += std::to_string(count) + " 0\n";
  // A fixed start value gives the same tokens on every run, so a failure can be repeated. It must
  // not be 0, because the shifts and XORs below would then return 0 forever.
  uint64_t state = 0x9e3779b97f4a7c15ull;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  char token[64];
  for (int i = 0; i < 3 * count; ++i) {
    const uint64_t r = next();
    uint32_t bits = static_cast<uint32_t>(r);
    // An exponent field of 0xff means infinity or NaN, and from 0xfe the next float may be
    // infinite. Flipping bit 30, the top exponent bit, turns them into 0x7f and 0x7e, which are
    // ordinary values near 1.
    if (((bits >> 23) & 0xff) >= 0xfe) bits ^= 1u << 30;  // finite, and so is the next float
    const float f = std::bit_cast<float>(bits);
    const float g = std::nextafter(f, INFINITY);
    // Neighbouring floats differ in their last bit, so their midpoint needs one bit more and is
    // exact in a double.
    const double tie = (double(f) + double(g)) / 2;
    // The top two bits choose the format while the float came from the low 32, so the format
    // doesn't depend on the value. The four kinds are a float with enough digits to restore it, a
    // tie with 21 digits, the double next to a tie on the side of zero, and a plain number up to
    // about 14286.
    switch (r >> 62) {
      case 0:
        std::snprintf(token, sizeof token, "%.9g", double(f));
        break;
      case 1:
        std::snprintf(token, sizeof token, "%.20e", tie);
        break;
      case 2:
        std::snprintf(token, sizeof token, "%.17g", std::nextafter(tie, 0.0));
        break;
      default:
        std::snprintf(token, sizeof token, "%.6e", double(r % 100000) / 7.0);
        break;
    }
    text += token;
    // A line break after every third token puts one control vertex on each line, so a line number
    // in an error message leads straight to the vertex.
    text += (i % 3 == 2) ? '\n' : ' ';
  }
  // No fine vertices and no triangles: the control vertices alone carry the 90000 floats.
  text += "0 0\n";
  const std::string path = write_model_file("random_floats.tsm", text);
  TwoScaleMesh reference;
  std::string reason;
  ASSERT_TRUE(read_with_fscanf(path.c_str(), reference, reason)) << reason;
  TwoScaleMesh mesh;
  std::string messages;
  ASSERT_TRUE(load_capturing(mesh, path, 1, messages)) << messages;
  EXPECT_EQ(model_difference(mesh, reference), "");
}

}  // namespace
