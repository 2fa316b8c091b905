#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "model/two_scale_mesh.h"
#include "tests/model/model_compare.h"

// A file under the test temporary directory holding text; returns its path.
inline std::string write_model_file(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + "velgo_reader_" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr) << path;
  if (f) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return path;
}

// Loads path with the production reader, catching what it writes to standard error.
inline bool load_capturing(TwoScaleMesh& mesh, const std::string& path, unsigned threads,
                           std::string& messages) {
  testing::internal::CaptureStderr();
  const bool loaded = mesh.load(path.c_str(), threads);
  messages = testing::internal::GetCapturedStderr();
  return loaded;
}

// The three-vertex example model, line by line.
inline const char* const kThreeVertexModel =
    "3 1\n"
    "0 0 0\n"
    "1 0 0\n"
    "0 1 0\n"
    "3 0 1 2\n"
    "3 1\n"
    "0.5 (0 1 0) (0 0 1) 3 (0 1 -1 -1) (1 0 1 0) (2 0 0 1)\n"
    "0.5 (0 1 0) (0 0 1) 3 (0 0 -1 -1) (1 1 1 0) (2 0 0 1)\n"
    "0.5 (0 1 0) (0 0 1) 3 (0 0 -1 -1) (1 0 1 0) (2 1 0 1)\n"
    "0 1 2\n";
