// The same lit scene drawn in the program's window (under Xvfb) and off screen (no DISPLAY),
// both by Mesa llvmpipe: with window rows the pictures are the same bit for bit; with
// framebuffer rows (drawn the other way up) a few interpolated colours round to the
// neighbouring level.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

// Runs the scene program in the given mode, with or without DISPLAY in its environment;
// returns its exit code (-1 when it could not run or died).
int run_scene(const char* mode, const std::string& output, bool keep_display) {
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (keep_display || std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
  }
  env.push_back(nullptr);
  std::string exe = VELGO_SCENE_EXE;
  std::string mode_arg = mode;
  std::string out_arg = output;
  char* argv[] = {exe.data(), mode_arg.data(), out_arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool read_picture(const std::string& path, Picture* picture, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  if (!(in >> magic >> picture->width >> picture->height) || magic != "velgo-rgba" ||
      in.get() != '\n' || picture->width <= 0 || picture->height <= 0) {
    *why = path + ": no picture header";
    return false;
  }
  picture->rgba.resize(size_t(picture->width) * picture->height * 4);
  if (!in.read(reinterpret_cast<char*>(picture->rgba.data()),
               std::streamsize(picture->rgba.size()))) {
    *why = path + ": picture shorter than its header says";
    return false;
  }
  return true;
}

class OffscreenMatchesWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "the window run needs X: run through tools/with_display.sh";
    dir_ =
        std::filesystem::temp_directory_path() / ("velgo_offscreen_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Picture draw(const char* mode, bool keep_display) {
    const std::string path = (dir_ / (std::string(mode) + ".rgba")).string();
    Picture picture;
    EXPECT_EQ(run_scene(mode, path, keep_display), 0) << "scene program in mode " << mode;
    std::string why;
    EXPECT_TRUE(read_picture(path, &picture, &why)) << why;
    return picture;
  }

  std::filesystem::path dir_;
};

struct Difference {
  size_t pixels = 0;  // pixels with any channel different
  int largest = 0;    // largest difference of one channel
  size_t alpha = 0;   // pixels whose alpha differs
  std::string first;  // where the first difference is, and both values
};

Difference compare(const Picture& a, const Picture& b) {
  Difference d;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    if (std::memcmp(&a.rgba[i], &b.rgba[i], 4) == 0) continue;
    if (d.pixels++ == 0) {
      std::ostringstream where;
      const size_t pixel = i / 4;
      where << "(" << pixel % size_t(a.width) << ", " << pixel / size_t(a.width) << "): window";
      for (int c = 0; c < 4; ++c) where << ' ' << int(a.rgba[i + c]);
      where << ", off screen";
      for (int c = 0; c < 4; ++c) where << ' ' << int(b.rgba[i + c]);
      d.first = where.str();
    }
    for (int c = 0; c < 4; ++c)
      d.largest = std::max(d.largest, std::abs(a.rgba[i + c] - b.rgba[i + c]));
    d.alpha += a.rgba[i + 3] != b.rgba[i + 3];
  }
  return d;
}

// A scene worth comparing: shaded surfaces of many colours over a background.
void expect_a_lit_scene(const Picture& picture) {
  std::set<unsigned> colours;
  size_t background = 0;
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    const unsigned char* p = &picture.rgba[i];
    colours.insert(unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2]);
    background += p[0] == 0 && p[1] == 0 && p[2] == 0;
  }
  const size_t pixels = picture.rgba.size() / 4;
  EXPECT_GT(colours.size(), 500u) << "lighting gives gradients";
  EXPECT_GT(background, pixels / 4) << "the objects leave background around";
  EXPECT_LT(background, pixels * 9 / 10) << "the objects fill part of the view";
}

TEST_F(OffscreenMatchesWindow, WindowRowsGiveTheWindowsPictureBitForBit) {
  const Picture window = draw("window", true);
  const Picture off_screen = draw("offscreen-window-rows", false);
  ASSERT_FALSE(window.rgba.empty());
  ASSERT_EQ(off_screen.width, window.width);
  ASSERT_EQ(off_screen.height, window.height);
  ASSERT_EQ(off_screen.rgba.size(), window.rgba.size());
  expect_a_lit_scene(window);
  const Difference d = compare(window, off_screen);
  EXPECT_EQ(d.pixels, 0u) << "of " << window.rgba.size() / 4 << " pixels; first at " << d.first;
}

TEST_F(OffscreenMatchesWindow, FramebufferRowsDifferByRoundingOnly) {
  const Picture window = draw("window", true);
  const Picture off_screen = draw("offscreen", false);
  ASSERT_EQ(off_screen.rgba.size(), window.rgba.size());
  ASSERT_FALSE(window.rgba.empty());
  expect_a_lit_scene(off_screen);
  const Difference d = compare(window, off_screen);
  EXPECT_LE(d.largest, 1) << "first difference at " << d.first;
  EXPECT_EQ(d.alpha, 0u) << "alpha reads as 1 in both; first difference at " << d.first;
  EXPECT_LT(d.pixels, window.rgba.size() / 4 / 10) << "rounding touches a few pixels";
  std::printf("framebuffer rows: %zu of %zu pixels differ from the window's by one level\n",
              d.pixels, window.rgba.size() / 4);
}

}  // namespace
