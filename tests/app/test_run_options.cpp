#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run_options.h"

namespace {

struct Parsed {
  RunOptions options;
  std::vector<int> results;  // parse_run_option's answer per visited argument
  std::string error;
};

// Walks the arguments as the option loop does (every argument after the program name).
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "velgo");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  Parsed p;
  for (int i = 1; i < int(argv.size()); ++i) {
    const int r = parse_run_option(int(argv.size()), argv.data(), i, p.options, p.error);
    p.results.push_back(r);
    if (r < 0) break;
  }
  return p;
}

TEST(RunOptions, ReadsEveryOptionAndSkipsOthers) {
  const Parsed p = parse({"-f", "m.tsm", "--frames", "120", "--keys", "++p", "-n", "3",
                          "--screenshot", "out.png", "--print-title"});
  EXPECT_EQ(p.results, (std::vector<int>{0, 0, 1, 1, 0, 0, 1, 1}));
  EXPECT_EQ(p.options.frames, 120);
  EXPECT_EQ(p.options.keys, "++p");
  EXPECT_EQ(p.options.screenshot, "out.png");
  EXPECT_TRUE(p.options.print_title);
  std::string error;
  EXPECT_TRUE(check_run_options(p.options, error));
}

TEST(RunOptions, MalformedOptionsAreRejectedWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char* reason_part;
  };
  const Case cases[] = {
      {{"--frames"}, "--frames needs a number"},
      {{"--frames", "0"}, "got \"0\""},
      {{"--frames", "-5"}, "got \"-5\""},
      {{"--frames", "12x"}, "got \"12x\""},
      {{"--frames", ""}, "got \"\""},
      {{"--frames", "99999999999"}, "got \"99999999999\""},
      {{"--keys"}, "--keys needs"},
      {{"--screenshot"}, "--screenshot needs a file name"},
      {{"--screenshot", ""}, "--screenshot needs a file name"},
      {{"--threads"}, "--threads needs a number"},
      {{"--threads", "-1"}, "got \"-1\""},
      {{"--threads", "1025"}, "got \"1025\""},
      {{"--threads", "4k"}, "got \"4k\""},
      {{"--threads", ""}, "got \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const Parsed p = parse(c.args);
    ASSERT_FALSE(p.results.empty());
    EXPECT_EQ(p.results.back(), -1);
    EXPECT_NE(p.error.find(c.reason_part), std::string::npos) << p.error;
  }
}

TEST(RunOptions, ThreadsDefaultToOneAndZeroMeansOnePerCore) {
  EXPECT_EQ(parse({}).options.threads, 1u);
  struct Case {
    const char* value;
    unsigned threads;
  };
  for (const Case c : {Case{"0", 0}, Case{"1", 1}, Case{"15", 15}, Case{"1024", 1024}}) {
    const Parsed p = parse({"--threads", c.value, "--print-title"});
    EXPECT_EQ(p.results, (std::vector<int>{1, 1})) << c.value;
    EXPECT_EQ(p.options.threads, c.threads) << c.value;
  }
}

TEST(RunOptions, EmptyKeysAreAllowed) {
  const Parsed p = parse({"--keys", ""});
  EXPECT_EQ(p.results, (std::vector<int>{1}));
  EXPECT_EQ(p.options.keys, "");
}

TEST(RunOptions, ScreenshotNeedsALastFrame) {
  RunOptions options;
  options.screenshot = "a.png";
  std::string error;
  EXPECT_FALSE(check_run_options(options, error));
  EXPECT_NE(error.find("--frames"), std::string::npos);
  options.frames = 3;
  EXPECT_TRUE(check_run_options(options, error));
}

}  // namespace
