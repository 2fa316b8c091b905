#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "harness/json_text.h"

namespace {

TEST(JsonText, AlwaysValidUtf8WithControlsEscaped) {
  struct Case {
    const char* what;
    std::string text;
    std::string quoted;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "model.tsm", "\"model.tsm\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"controls", std::string("\n\t\x01\x1f\x7f", 5), "\"\\n\\t\\u0001\\u001f\\u007f\""},
      {"NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"well-formed UTF-8 kept", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80\""},
      {"stray continuation byte", "a\x80z", "\"a" + fffd + "z\""},
      {"Latin-1 bytes", "m\xFF\xFE.tsm", "\"m" + fffd + fffd + ".tsm\""},
      {"overlong slash", "\xC0\xAF", "\"" + fffd + fffd + "\""},
      {"overlong three bytes", "\xE0\x80\xAF", "\"" + fffd + fffd + fffd + "\""},
      {"surrogate", "\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
      {"cut off at the end", "ab\xE2\x80", "\"ab" + fffd + fffd + "\""},
  };
  for (const Case& c : cases) {
    const std::string quoted = json_quoted(c.text);
    EXPECT_EQ(quoted, c.quoted) << c.what;
    // A strict parser takes it, and gives back the text where it was valid.
    nlohmann::json parsed;
    EXPECT_NO_THROW(parsed = nlohmann::json::parse(quoted)) << c.what;
  }
}

}  // namespace
