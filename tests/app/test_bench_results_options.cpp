#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/mode_options.h"
#include "app/visualization_registry.h"

namespace {

std::unique_ptr<IVisualization> no_renderer(TwoScaleMesh*, int, char**) { return nullptr; }

// Keys 1 and 2 exist in this test's registry.
const bool registered =
    register_visualization('1', &no_renderer) && register_visualization('2', &no_renderer);

struct Parsed {
  ModeOptions options;
  int result = 0;  // of the last call
  std::string error;
  int consumed = 0;  // arguments taken
};

Parsed parse(std::vector<std::string> args) {
  Parsed p;
  std::vector<std::string> storage = {"velgo"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  const int argc = int(argv.size());
  for (int i = 1; i < argc; ++i) {
    const int before = i;
    p.result = parse_mode_option(argc, argv.data(), i, p.options, p.error);
    if (p.result <= 0) break;
    p.consumed += i - before + 1;
  }
  return p;
}

}  // namespace

TEST(ModeOptions, ReadsEveryOptionAndKeepsDefaultsOtherwise) {
  ASSERT_TRUE(registered);
  const Parsed defaults = parse({"--bench"});
  EXPECT_EQ(defaults.result, 1);
  EXPECT_TRUE(defaults.options.bench);
  EXPECT_EQ(defaults.options.k_values, (std::vector<int>{0, 1, 4, 8}));
  EXPECT_TRUE(defaults.options.renderers.empty());
  EXPECT_EQ(defaults.options.seconds, 2.0);
  EXPECT_FALSE(defaults.options.bench_details);

  const Parsed all =
      parse({"--bench", "--bench-renderers", "2,1", "--bench-k", "3,0,16", "--bench-warmup", "0",
             "--bench-seconds", "0.25", "--results-file", "r.json"});
  EXPECT_EQ(all.result, 1) << all.error;
  EXPECT_EQ(all.consumed, 11);
  EXPECT_EQ(all.options.renderers, (std::vector<char>{'2', '1'}));
  EXPECT_EQ(all.options.k_values, (std::vector<int>{3, 0, 16}));
  EXPECT_EQ(all.options.warmup_frames, 0);
  EXPECT_EQ(all.options.seconds, 0.25);
  EXPECT_EQ(all.options.results_file, "r.json");
  EXPECT_TRUE(all.options.bench_details);
  EXPECT_EQ(all.options.given.size(), 11u);

  EXPECT_EQ(parse({"-f"}).result, 0);
  EXPECT_EQ(parse({"--frames"}).result, 0);
  EXPECT_TRUE(parse({"--validate"}).options.validate);
}

TEST(ModeOptions, RejectsMalformedValuesNamingThem) {
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  };
  const Case cases[] = {
      {{"--bench-k"}, "--bench-k needs a value"},
      {{"--bench-k", ""}, "--bench-k needs numbers"},
      {{"--bench-k", "1,,2"}, "\"1,,2\""},
      {{"--bench-k", "-1"}, "\"-1\""},
      {{"--bench-k", "4x"}, "\"4x\""},
      {{"--bench-k", " 4"}, "\" 4\""},
      {{"--bench-k", "99999999999"}, "99999999999"},
      {{"--bench-renderers", "12"}, "single-character"},
      {{"--bench-renderers", "1,"}, "\"1,\""},
      {{"--bench-warmup", "-3"}, "--bench-warmup"},
      {{"--bench-seconds", "0"}, "above 0"},
      {{"--bench-seconds", "nan"}, "\"nan\""},
      {{"--bench-seconds", "inf"}, "\"inf\""},
      {{"--bench-seconds", "1e9"}, "\"1e9\""},
      {{"--bench-seconds", "2s"}, "\"2s\""},
      {{"--results-file", ""}, "file name"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.result, -1) << c.args[0];
    EXPECT_NE(p.error.find(c.mentions), std::string::npos) << p.error;
  }
}

TEST(ModeOptions, CheckedTogetherBeforeTheRun) {
  ASSERT_TRUE(registered);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velgo_mode_options_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string fresh = (dir / "new.csv").string();
  const std::string existing = (dir / "old.json").string();
  std::ofstream(existing) << "kept";

  struct Case {
    std::vector<std::string> args;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {{"--bench"}, nullptr},
      {{"--validate"}, nullptr},
      {{"--bench", "--bench-renderers", "2"}, nullptr},
      {{"--bench", "--results-file", fresh}, nullptr},
      {{"--bench", "--results-file", existing}, nullptr},
      {{}, nullptr},
      {{"--bench-k", "1"}, "need --bench"},
      {{"--validate", "--results-file", fresh}, "need --bench"},
      {{"--bench", "--validate"}, "cannot be combined"},
      {{"--bench", "--bench-renderers", "1,7"}, "renderer 7, which does not exist"},
      {{"--bench", "--results-file", (dir / "r.txt").string()}, ".csv or .json"},
      {{"--bench", "--results-file", (dir / "no" / "r.csv").string()}, "cannot write"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    ASSERT_NE(p.result, -1) << p.error;
    std::string error;
    const bool ok = check_mode_options(p.options, error);
    if (c.error == nullptr) {
      EXPECT_TRUE(ok) << error;
    } else {
      EXPECT_FALSE(ok) << c.error;
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  // The check leaves no empty file behind and does not truncate an existing one.
  EXPECT_FALSE(std::filesystem::exists(fresh));
  std::ifstream in(existing);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "kept");
  std::filesystem::remove_all(dir);
}
