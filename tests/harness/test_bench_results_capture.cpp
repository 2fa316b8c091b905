#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "harness/output_capture.h"

TEST(OutputCapture, CollectsBothStreamsWhetherBufferedOrRaw) {
  OutputCapture::Captured captured;
  {
    OutputCapture capture;
    std::printf("Failed to find the path.\n");
    std::fprintf(stderr, "(standard error captured by the test)\n");
    std::fflush(stdout);  // the captured stream is a file, so printf output is buffered
    const char raw[] = "raw write\n";
    ASSERT_EQ(write(STDOUT_FILENO, raw, sizeof raw - 1), ssize_t(sizeof raw - 1));
    captured = capture.stop();
    EXPECT_TRUE(capture.stop().out.empty());  // once only
  }
  EXPECT_EQ(captured.out, "Failed to find the path.\nraw write\n");
  EXPECT_EQ(captured.err, "(standard error captured by the test)\n");

  // The streams work again afterwards and a destroyed capture restores them by itself.
  {
    OutputCapture capture;
    std::printf("inside\n");
  }
  OutputCapture after;
  std::printf("after\n");
  EXPECT_EQ(after.stop().out, "after\n");
}

TEST(OutputCapture, FailureLinePrefersTheLineThatSaysWhy) {
  struct Case {
    OutputCapture::Captured captured;
    const char* expected;
  };
  const Case cases[] = {
      {{"Loading vertex shader source: a.vert ...\nERROR: Loading of a.vert failed!\n", ""},
       "ERROR: Loading of a.vert failed!"},
      {{"Loading vertex shader source: missing.vert ...\n",
        "Error: Loading of vertex shader source file: missing.vert failed!\n"},
       "Error: Loading of vertex shader source file: missing.vert failed!"},
      {{"Failed to find the path to the ARB vertex program sources.\nUsage: -vp path .\n", ""},
       "Failed to find the path to the ARB vertex program sources."},
      {{"Loading program ...\n", "  vp_deform4.h: line 2: unknown opcode   \n"},
       "vp_deform4.h: line 2: unknown opcode"},
      {{"Total static memory used 1.0Mb\n", "GL_ARB_vertex_program is not supported\n"},
       "GL_ARB_vertex_program is not supported"},
      {{"\n\n", ""}, ""},
      {{"", ""}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_line(c.captured), c.expected);
}
