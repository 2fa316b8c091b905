#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line_option.h"
#include "tests/support/argv_list.h"

namespace {

TEST(CommandLineOption, FindsTheValueAfterTheFirstMatchThatHasOne) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // argv[0] included
    const char* expected;           // null: no value found
  };
  const Case cases[] = {
      {"value after the option", {"velgo", "-f", "m.tsm", "-vsa", "a.vert"}, "a.vert"},
      {"first match wins", {"velgo", "-vsa", "a.vert", "-vsa", "b.vert"}, "a.vert"},
      {"option last, without a value", {"velgo", "-f", "m.tsm", "-vsa"}, nullptr},
      {"option missing", {"velgo", "-f", "m.tsm"}, nullptr},
      {"program name is never an option", {"-vsa", "a.vert"}, nullptr},
      {"only the program name", {"velgo"}, nullptr},
      {"whole-word match only", {"velgo", "-vsax", "a.vert", "-vs", "b.vert"}, nullptr},
      {"a value that looks like the option", {"velgo", "-vsa", "-vsa", "x"}, "-vsa"},
      {"an option given as a value is still found", {"velgo", "-f", "-vsa", "x"}, "x"},
      {"empty value", {"velgo", "-vsa", ""}, ""},
  };
  for (const Case& c : cases) {
    ArgvList command_line(c.args);
    const int argc = command_line.argc();
    char** argv = command_line.argv();
    const char* value = find_option_value(argc, argv, "-vsa");
    if (c.expected == nullptr) {
      EXPECT_EQ(value, nullptr) << c.what;
    } else {
      ASSERT_NE(value, nullptr) << c.what;
      EXPECT_STREQ(value, c.expected) << c.what;
      // The pointer is the argument itself, not a copy.
      bool points_into_argv = false;
      for (int i = 0; i < argc; ++i) points_into_argv |= value == argv[i];
      EXPECT_TRUE(points_into_argv) << c.what;
    }
  }
}

}  // namespace
