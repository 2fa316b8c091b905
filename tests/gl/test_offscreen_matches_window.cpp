// Pictures drawn in the program's window (under Xvfb) and off screen (no DISPLAY), both by
// Mesa llvmpipe. A lit scene: with window rows the same bit for bit; with framebuffer rows
// (drawn the other way up) a few interpolated colours round to the neighbouring level.
// Every renderer of the program on an animated torus: the same bit for bit with window rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/gl/offscreen_pictures.h"

namespace {

// Each test gets a scratch directory of its own. The pictures are written there by separate
// programs and read back here, so this process only compares files.
class OffscreenMatchesWindow : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, with dir_ still empty.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "the window run needs X: run through tools/with_display.sh";
    // The process id keeps test processes running at the same time apart. Tests within one process
    // reuse the name, which works because TearDown removes the directory.
    dir_ =
        std::filesystem::temp_directory_path() / ("velgo_offscreen_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "window");
    std::filesystem::create_directories(dir_ / "offscreen");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A failed read is recorded without stopping the test, so callers check that the picture holds
  // pixels before they compare it.
  Picture read(const std::filesystem::path& path) {
    Picture picture;
    std::string why;
    EXPECT_TRUE(read_picture(path.string(), &picture, &why)) << why;
    return picture;
  }

  // The mode is both the program's argument and the file's name, so two modes in one test don't
  // overwrite each other.
  Picture scene(const char* mode, bool keep_display) {
    const std::filesystem::path path = dir_ / (std::string(mode) + ".rgba");
    EXPECT_EQ(run_test_program(VELGO_SCENE_EXE, {mode, path.string()}, keep_display), 0)
        << "scene program in mode " << mode;
    return read(path);
  }

  std::filesystem::path dir_;
};

// A scene worth comparing: shaded surfaces of many colours over a background.
void expect_a_lit_scene(const Picture& picture, const std::string& what) {
  const PictureContent content = picture_content(picture);
  const size_t pixels = picture.rgba.size() / 4;
  EXPECT_GT(content.colours, 500u) << what << ": lighting gives gradients";
  // Together the two bounds hold black pixels strictly between a quarter and nine tenths: 251 to
  // 899 of 1,000.
  EXPECT_GT(content.black, pixels / 4) << what << ": the objects leave background around";
  EXPECT_LT(content.black, pixels * 9 / 10) << what << ": the objects fill part of the view";
}

TEST_F(OffscreenMatchesWindow, WindowRowsGiveTheWindowsPictureBitForBit) {
  const Picture window = scene("window", true);
  const Picture off_screen = scene("offscreen-window-rows", false);
  // Two pictures that both came back empty would agree in size, so emptiness is ruled out first.
  ASSERT_FALSE(window.rgba.empty());
  ASSERT_EQ(off_screen.width, window.width);
  ASSERT_EQ(off_screen.height, window.height);
  // Checking one picture is enough, since the comparison below demands that the other be
  // identical.
  expect_a_lit_scene(window, "window");
  const Difference d = compare_pictures(window, off_screen);
  EXPECT_EQ(d.pixels, 0u) << "of " << window.rgba.size() / 4 << " pixels; first at " << d.first;
}

TEST_F(OffscreenMatchesWindow, FramebufferRowsDifferByRoundingOnly) {
  const Picture window = scene("window", true);
  const Picture off_screen = scene("offscreen", false);
  ASSERT_FALSE(window.rgba.empty());
  ASSERT_EQ(off_screen.width, window.width);
  ASSERT_EQ(off_screen.height, window.height);
  expect_a_lit_scene(off_screen, "off screen");
  const Difference d = compare_pictures(window, off_screen);
  EXPECT_LE(d.largest, 1) << "first difference at " << d.first;
  EXPECT_EQ(d.alpha, 0u) << "alpha reads as 1 in both; first difference at " << d.first;
  // Strictly under a tenth of the pixels: at most 99 of 1,000.
  EXPECT_LT(d.pixels, window.rgba.size() / 4 / 10) << "rounding touches a few pixels";
  std::printf("framebuffer rows: %zu of %zu pixels differ from the window's by one level\n",
              d.pixels, window.rgba.size() / 4);
}

TEST_F(OffscreenMatchesWindow, EveryRendererDrawsTheWindowsPictureOffScreen) {
  for (const char* mode : {"window", "offscreen"}) {
    EXPECT_EQ(run_test_program(VELGO_RENDERERS_EXE, {mode, (dir_ / mode).string()},
                               std::string(mode) == "window"),
              0)
        << "renderer program in mode " << mode;
  }
  // A missing index.txt gives an empty list. Were it missing in both modes, the lists would still
  // be equal, and the count of built renderers at the end would fail instead.
  auto index = [&](const char* mode) {
    std::ifstream in(dir_ / mode / "index.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const std::vector<std::string> window = index("window");
  ASSERT_EQ(index("offscreen"), window) << "the same renderers build, or refuse, in both";
  size_t built = 0;
  for (const std::string& line : window) {
    // substr(1) throws on an empty line, so the length is checked first.
    ASSERT_GE(line.size(), 3u);
    // A line is one character naming the renderer, then its outcome: "3 built" leads to
    // renderer_3.rgba. Any other outcome fails the test even when both modes agree on it, and the
    // loop goes on to the next renderer.
    if (line.substr(1) != " built") {
      ADD_FAILURE() << "renderer " << line;
      continue;
    }
    ++built;
    const std::string file = "renderer_" + line.substr(0, 1) + ".rgba";
    const Picture a = read(dir_ / "window" / file);
    const Picture b = read(dir_ / "offscreen" / file);
    ASSERT_EQ(a.rgba.size(), b.rgba.size()) << file;
    const PictureContent content = picture_content(a);
    EXPECT_GT(content.colours, 100u) << file << ": a lit torus";
    // The bound is the whole pixel count, so a single pixel that isn't black satisfies it.
    EXPECT_LT(content.black, a.rgba.size() / 4) << file << ": the torus is drawn";
    const Difference d = compare_pictures(a, b);
    EXPECT_EQ(d.pixels, 0u) << "renderer " << line[0] << ": first difference at " << d.first;
  }
  EXPECT_GE(built, 4u) << "the CPU, GLSL and ARB program renderers at least";
}

}  // namespace
