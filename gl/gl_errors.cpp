#include "gl/gl_errors.h"

#include <GL/glew.h>

#include <cstdio>

std::vector<unsigned> drain_gl_error_queue() {
  std::vector<unsigned> codes;
  for (int i = 0; i < 64; ++i) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    codes.push_back(unsigned(e));
  }
  return codes;
}

std::string format_gl_errors(const std::vector<unsigned>& codes) {
  std::string text;
  for (unsigned code : codes) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04X", code);
    if (!text.empty()) text += ' ';
    text += buffer;
  }
  return text;
}

std::string gl_error_codes() { return format_gl_errors(drain_gl_error_queue()); }
