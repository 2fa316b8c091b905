#include "gl/gl_strings.h"

#include <GL/glew.h>

std::string gl_string(unsigned name) {
  const GLubyte* text = glGetString(GLenum(name));
  return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
}
