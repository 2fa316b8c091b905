#include "tests/gl/offscreen_pictures.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

extern char** environ;

int run_test_program(const std::string& exe, const std::vector<std::string>& args,
                     bool keep_display) {
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (keep_display || std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
  }
  env.push_back(nullptr);
  std::vector<std::string> words = {exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool read_picture(const std::string& path, Picture* picture, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  if (!(in >> magic >> picture->width >> picture->height) || magic != "velgo-rgba" ||
      in.get() != '\n' || picture->width <= 0 || picture->height <= 0 || picture->width > 16384 ||
      picture->height > 16384) {
    *why = path + ": no picture header";
    return false;
  }
  picture->rgba.resize(size_t(picture->width) * size_t(picture->height) * 4);
  if (!in.read(reinterpret_cast<char*>(picture->rgba.data()),
               std::streamsize(picture->rgba.size()))) {
    *why = path + ": picture shorter than its header says";
    return false;
  }
  return true;
}

Difference compare_pictures(const Picture& window, const Picture& off_screen) {
  Difference d;
  const size_t size = std::min(window.rgba.size(), off_screen.rgba.size());
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const unsigned char* a = &window.rgba[i];
    const unsigned char* b = &off_screen.rgba[i];
    if (std::memcmp(a, b, 4) == 0) continue;
    if (d.pixels++ == 0) {
      std::ostringstream where;
      const size_t pixel = i / 4;
      where << "(" << pixel % size_t(window.width) << ", " << pixel / size_t(window.width)
            << "): window";
      for (int c = 0; c < 4; ++c) where << ' ' << int(a[c]);
      where << ", off screen";
      for (int c = 0; c < 4; ++c) where << ' ' << int(b[c]);
      d.first = where.str();
    }
    for (int c = 0; c < 4; ++c) d.largest = std::max(d.largest, std::abs(a[c] - b[c]));
    d.alpha += a[3] != b[3];
  }
  return d;
}

PictureContent picture_content(const Picture& picture) {
  std::set<unsigned> colours;
  PictureContent content;
  for (size_t i = 0; i + 4 <= picture.rgba.size(); i += 4) {
    const unsigned char* p = &picture.rgba[i];
    colours.insert(unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2]);
    content.black += p[0] == 0 && p[1] == 0 && p[2] == 0;
  }
  content.colours = colours.size();
  return content;
}
