/*
 * Runs the model-making program as a separate process and judges it by exit code, printed text and
 * the file it leaves. run_make_model returns the code and the output of one run, and the tests
 * feed it tables of arguments. The fixture gives each test a fresh directory for output files and
 * removes it afterwards.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct ToolRun {
  int exit_code;
  std::string output;  // standard output and standard error
};

// The arguments go through the shell as one string, so blanks split them and a path containing
// blanks would fall apart. An exit_code of -1 means that the pipe did not open or that the command
// did not exit normally.
ToolRun run_make_model(const std::string& arguments) {
  const std::string command = std::string(VELGO_MAKE_MODEL_PATH) + " " + arguments + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ToolRun run{-1, ""};
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  // The pipe is read to its end first, so the program can't be stopped by a full or closed pipe
  // before it finishes.
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class MakeModel : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("velgo_make_model_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string out(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(MakeModel, BadArgumentsAreRejectedWithTheReason) {
  struct Case {
    std::string arguments, message;
  };
  const Case cases[] = {
      {"", "a shape and an output file are needed"},
      {"sphere " + out("a.tsm"), "unknown shape 'sphere'"},
      {"torus --fine 2 3 " + out("a.tsm"), "torus sizes out of range"},
      {"patch --cv-grid 3 8 " + out("a.tsm"), "patch sizes out of range"},
      {"torus --fine 512 " + out("a.tsm"), "unknown or incomplete option '--fine'"},
      {"torus --cv-grid -4 8 " + out("a.tsm"), "--cv-grid needs two non-negative integers"},
      {"torus --fine 12x 8 " + out("a.tsm"), "--fine needs two non-negative integers"},
      {"torus --amplitude nan " + out("a.tsm"), "--amplitude needs a finite number"},
      {"torus --colour red " + out("a.tsm"), "unknown or incomplete option '--colour'"},
      {"example --fine 4 4 " + out("a.tsm"), "the example takes no options"},
      {"example " + out("missing/dir/a.tsm"), "missing/dir/a.tsm"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_make_model(c.arguments);
    EXPECT_EQ(r.exit_code, 1) << c.arguments;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
  }
  // Checked once after all the runs: a rejected command must not leave even an empty output file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(out("a.tsm")));
}

TEST_F(MakeModel, WritesTheRequestedShapes) {
  struct Case {
    std::string arguments;
    const char* file;
    std::string summary, second_header;
  };
  // The torus wraps around, so 10 by 6 fine vertices give 2 * 60 = 120 triangles. The patch has
  // open edges, so 7 by 3 vertices give 6 * 2 cells and 24 triangles.
  const Case cases[] = {
      {"example", "example.tsm", "3 control vertices, 3 fine vertices, 1 triangles", "3 1"},
      {"torus --cv-grid 5 4 --fine 10 6 --amplitude 0.1 --waves 2 1", "torus.tsm",
       "20 control vertices, 60 fine vertices, 120 triangles", "60 120"},
      {"patch --cv-grid 6 5 --fine 7 3 --threads 2", "patch.tsm",
       "30 control vertices, 21 fine vertices, 24 triangles", "21 24"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_make_model(c.arguments + " " + out(c.file));
    EXPECT_EQ(r.exit_code, 0) << c.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find(c.summary), std::string::npos) << r.output;
    std::ifstream in(out(c.file));
    std::stringstream text;
    text << in.rdbuf();
    // The line breaks on both sides make the fine vertex and triangle counts match only as a whole
    // line, not as part of a longer one.
    EXPECT_NE(text.str().find("\n" + c.second_header + "\n"), std::string::npos) << c.arguments;
  }
}

}  // namespace
