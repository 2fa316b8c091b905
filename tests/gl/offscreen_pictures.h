#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Pictures written by the window-or-off-screen test programs: the line
// "velgo-rgba WIDTH HEIGHT", then RGBA rows, bottom row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

// Runs exe with the arguments, with or without DISPLAY in its environment; returns its
// exit code (-1 when it could not start or died from a signal).
int run_test_program(const std::string& exe, const std::vector<std::string>& args,
                     bool keep_display);

// Reads a picture; false with the reason in *why when the file is missing or short.
bool read_picture(const std::string& path, Picture* picture, std::string* why);

// How two pictures of the same size differ.
struct Difference {
  size_t pixels = 0;  // pixels with any channel different
  int largest = 0;    // largest difference of one channel
  size_t alpha = 0;   // pixels whose alpha differs
  std::string first;  // the first differing pixel and both values; empty when equal
};
Difference compare_pictures(const Picture& window, const Picture& off_screen);

// How many distinct RGB colours the picture holds, and how many pixels are black.
struct PictureContent {
  size_t colours = 0;
  size_t black = 0;
};
PictureContent picture_content(const Picture& picture);
