#pragma once

#include <cstdint>
#include <string>

#include "model/two_scale_mesh.h"

// The model file's conversions with the exact rules of glibc's scanf ("%d", "%f" rounded
// straight to float, "%*[^(]", "%*c") over an in-memory text [p, end). A number that does not
// fit (an integer beyond 32 bits, an infinite or NaN float) and a read converting only some of
// its items fail too: the model never keeps a value that the file did not supply.
namespace model_text {

// What went wrong.
enum class Fault : uint8_t {
  kNone,
  kEnd,            // the text ends where the item was expected
  kNoNumber,       // the text at the item is not a number
  kNotFinite,      // a float that scanf reads as infinite or NaN
  kIntRange,       // an integer outside the 32-bit range
  kNoText,         // a '(' directly where at least one other character must stand
  kNegativeCount,  // a negative count
  kAbsurdCount,    // a count that the rest of the file cannot possibly hold
  kCvRange,        // a control vertex index outside the control vertices
  kIndexRange,     // a triangle corner outside the fine vertices
  kOverMemory,     // the items counted or read so far need more memory than allowed
};

// Which item of the file was being read.
enum class Item : uint8_t {
  kControlVertexCount,
  kPolygonCount,
  kControlVertex,  // component = x, y, z
  kCornerCount,
  kCorner,  // sub_index = corner
  kFineVertexCount,
  kTriangleCount,
  kDisplacement,
  kTextBeforeTangentU,
  kOpenTangentU,
  kTangentU,  // component
  kAfterTangentU,
  kTextBeforeTangentV,
  kOpenTangentV,
  kTangentV,  // component
  kCoefficientCount,
  kTextBeforeCoefficient,  // sub_index = coefficient
  kOpenCoefficient,
  kCv,
  kWeightPt,
  kWeightDu,
  kWeightDv,
  kTriangleCorner,  // component
};

// A failure: where in the text, what, and which item. index counts the records of the
// item's kind from the start of the stretch the parser was given.
struct ParseError {
  const char* where = nullptr;
  Fault fault = Fault::kNone;
  Item item = Item::kControlVertexCount;
  uint8_t component = 0;
  uint64_t index = 0;
  uint64_t sub_index = 0;
  int64_t value = 0;  // the offending count or index
  int64_t limit = 0;  // the bound it broke, for range faults (bytes for kOverMemory)
  uint64_t need = 0;  // the bytes the items need, for kOverMemory
};

// One line: "<path>:<line>: <what is wrong>", the line counted in [begin, error.where) plus
// lines_before (the line breaks of text before begin that is no longer held). index_base
// is added to error.index (the stretch's first record number).
std::string format_error(const char* path, const char* begin, const char* end,
                         const ParseError& error, uint64_t index_base = 0,
                         uint64_t lines_before = 0);

// The smallest number of bytes one item takes in any file that loads: each converted
// number, each skipped run and each parenthesis takes at least one byte of its own.
inline constexpr uint64_t kMinControlVertexBytes = 3;
inline constexpr uint64_t kMinPolygonBytes = 1;
inline constexpr uint64_t kMinFineVertexBytes = 12;
inline constexpr uint64_t kMinCoefficientBytes = 6;
inline constexpr uint64_t kMinTriangleBytes = 3;

// C-locale isspace: blank, \t, \n, \v, \f, \r.
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text [p, end); beyond holds how many more bytes of the file follow end (text not yet
// read), which counts are checked against: kUnknownBeyond when the input's length is unknown.
struct Cursor {
  const char* p;
  const char* end;
  uint64_t beyond = 0;
};

inline constexpr uint64_t kUnknownBeyond = uint64_t{1} << 62;

// The bytes a count may claim: what is left of the text and what follows it.
inline uint64_t bytes_left(const Cursor& c) {
  return static_cast<uint64_t>(c.end - c.p) + c.beyond;
}

// Coefficient lists and the model's arrays are grown as their items are read, from at most
// this many, never sized by a count alone: a count costs memory only once the text backs it.
inline constexpr size_t kFirstItems = 1024;

inline void skip_space(Cursor& c) {
  while (c.p != c.end && is_space(*c.p)) ++c.p;
}

// "%d": on failure c.p is left at the first character that is not white space.
Fault scan_int(Cursor& c, int32_t& value);

// "%f" into a 32-bit float; same failure contract.
Fault scan_float(Cursor& c, float& value);

// "%*[^(]": at least one character other than '('; stops before '(' or at the end.
inline Fault skip_run_to_paren(Cursor& c) {
  if (c.p == c.end) return Fault::kEnd;
  if (*c.p == '(') return Fault::kNoText;
  const void* paren = __builtin_memchr(c.p, '(', static_cast<size_t>(c.end - c.p));
  c.p = paren ? static_cast<const char*>(paren) : c.end;
  return Fault::kNone;
}

// "%*c": any one character.
inline Fault skip_char(Cursor& c) {
  if (c.p == c.end) return Fault::kEnd;
  ++c.p;
  return Fault::kNone;
}

// One fine-vertex record (the three reads of the record) into v, every cv checked against
// cv_count. On failure fills error (index = record_index) and returns false.
bool parse_fine_vertex(Cursor& c, uint32_t cv_count, uint64_t record_index, FineScaleVertex& v,
                       ParseError& error);

// One "%d %d %d" triangle, every corner checked against fine_count.
bool parse_triangle(Cursor& c, uint32_t fine_count, uint64_t triangle_index, Triangle& t,
                    ParseError& error);

}  // namespace model_text
