#include "harness/run_metadata.h"

#include <GL/glew.h>

#include <cstdio>

namespace {

std::string gl_text(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
}

template <typename T, typename Text>
std::string join(const std::vector<T>& values, Text text) {
  std::string joined;
  for (const T& v : values) {
    if (!joined.empty()) joined += ',';
    joined += text(v);
  }
  return joined;
}

}  // namespace

void describe_gl(BenchMetadata& meta) {
  meta.gl_renderer = gl_text(GL_RENDERER);
  meta.gl_version = gl_text(GL_VERSION);
  meta.gl_vendor = gl_text(GL_VENDOR);
}

std::vector<std::pair<std::string, std::string>> describe_bench_options(
    const BenchOptions& options, const std::vector<char>& renderers, bool reordered) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", options.seconds);
  return {
      {"renderers", join(renderers, [](char key) { return std::string(1, key); })},
      {"k", join(options.k_values, [](int k) { return std::to_string(k); })},
      {"warmup_frames", std::to_string(options.warmup_frames)},
      {"seconds", seconds},
      {"reordered_for_cache", reordered ? "yes" : "no"},
  };
}

std::string join_command_line(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ' ';
    line += argv[i];
  }
  return line;
}
