// The program loader's file reading and error excerpt, without a GL context.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gl/program_base.h"
#include "gl/program_base_arb.h"

namespace {

// Records the text load_file hands over instead of compiling it.
class RecordingProgram : public ProgramBase {
 public:
  void bind() override {}
  void unbind() override {}
  bool load(const char* text) override {
    ++loads;
    received = text;
    return accept;
  }
  int loads = 0;
  bool accept = true;
  std::string received;
};

std::filesystem::path write_temp(const std::string& name, const std::string& bytes) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("velgo_program_base_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(ProgramBaseLoadFile, LineHandling) {
  struct Case {
    const char* what;
    std::string file;
    std::string text;
  };
  const std::string long_line(1000, 'x');
  const std::vector<Case> cases = {
      {"two lines with final line feed get one more, empty line", "ab\ncd\n", "ab\ncd\n\n"},
      {"two lines without final line feed", "ab\ncd", "ab\ncd\n"},
      {"empty lines are kept", "a\n\nb", "a\n\nb\n"},
      {"an empty file is one empty line", "", "\n"},
      {"a line far beyond 254 characters is read whole and reading ends", long_line + "\nEND",
       long_line + "\nEND\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const auto path = write_temp(std::to_string(n++), c.file);
    RecordingProgram program;
    program.accept = n % 2 == 0;  // the result of load is passed through
    EXPECT_EQ(program.load_file(path.c_str()), program.accept) << c.what;
    EXPECT_EQ(program.loads, 1) << c.what;
    EXPECT_EQ(program.received, c.text) << c.what;
    std::filesystem::remove(path);
  }
}

TEST(ProgramBaseLoadFile, FilesThatCannotBeReadWholeReportWhyAndDoNotLoad) {
  const std::string missing = "/nonexistent/velgo/vp_deform3.h";
  const std::string directory = std::filesystem::temp_directory_path().string();
  const auto with_nul = write_temp("nul", std::string("!!ARBvp1.0\nMOV") + '\0' + "END\n");
  struct Case {
    const char* what;
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", missing, "Can't open " + missing + "\nReason: No such file or directory.\n"},
      {"a directory", directory, "Can't open " + directory + "\nReason: not a regular file.\n"},
      // A regular file whose read fails (EIO): the text must not be taken as complete.
      {"read error", "/proc/self/mem",
       "Error: reading /proc/self/mem failed: Input/output error.\n"},
      {"NUL byte", with_nul.string(),
       "Error: " + with_nul.string() + " holds a NUL byte at offset 14; a program file is text.\n"},
  };
  for (const Case& c : cases) {
    RecordingProgram program;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(program.load_file(c.path.c_str())) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
    EXPECT_EQ(program.loads, 0) << c.what;
  }
  std::filesystem::remove(with_nul);
}

TEST(ProgramBaseARBExcerpt, WindowAroundTheErrorPosition) {
  struct Case {
    int len, pos;
    int start, end;  // expected character range [start, end)
  };
  const std::vector<Case> cases = {
      {200, 4, 0, 30},      // error near the start: the first 30 characters
      {20, 4, 0, 20},       // shorter text: the whole text
      {105, 100, 90, 105},  // near the end: 15 characters
      {200, 50, 40, 70},    // inside: 10 before, 20 after
      {200, 10, 0, 30},     // pos - 10 = 0 is not greater than 0
      {200, 11, 1, 31},    {30, 0, 0, 30},
      {40, 500, 0, 0},  // a position past the end shows nothing rather than reading past it
  };
  std::string text;
  for (int i = 0; i < 600; ++i) text += static_cast<char>('A' + i % 26);
  for (const Case& c : cases) {
    const std::string got = ProgramBaseARB::error_excerpt(text.c_str(), c.len, c.pos);
    EXPECT_EQ(got, text.substr(static_cast<size_t>(c.start), static_cast<size_t>(c.end - c.start)))
        << "len " << c.len << " pos " << c.pos;
  }
}

}  // namespace
