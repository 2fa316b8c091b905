#include "gl/glsl_program.h"

#include <cassert>

namespace {

// The driver's log with its line breaks turned into "; ", so a reason stays one line.
std::string one_line(std::string log) {
  while (!log.empty() && (log.back() == '\n' || log.back() == '\0' || log.back() == ' ')) {
    log.pop_back();
  }
  std::string out;
  for (char c : log) {
    if (c == '\n') {
      out += "; ";
    } else {
      out += c;
    }
  }
  return out;
}

std::string shader_log(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(size_t(length > 0 ? length : 0), '\0');
  if (length > 0) glGetShaderInfoLog(shader, length, nullptr, log.data());
  return one_line(log);
}

std::string program_log(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(size_t(length > 0 ? length : 0), '\0');
  if (length > 0) glGetProgramInfoLog(program, length, nullptr, log.data());
  return one_line(log);
}

}  // namespace

GlslProgram::~GlslProgram() {
  if (id_ != 0) glDeleteProgram(id_);
}

bool GlslProgram::build(const char* what, const std::vector<Stage>& stages,
                        const std::vector<const char*>& feedback_varyings, std::string* why) {
  assert(id_ == 0 && "build runs once per program");
  id_ = glCreateProgram();
  std::vector<GLuint> shaders;
  bool ok = true;
  for (const Stage& stage : stages) {
    const GLuint shader = glCreateShader(stage.type);
    shaders.push_back(shader);
    glShaderSource(shader, 1, &stage.text, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
      *why = std::string(what) + ": compile failed: " + shader_log(shader);
      ok = false;
      break;
    }
    glAttachShader(id_, shader);
  }
  if (ok) {
    if (!feedback_varyings.empty()) {
      glTransformFeedbackVaryings(id_, GLsizei(feedback_varyings.size()), feedback_varyings.data(),
                                  GL_INTERLEAVED_ATTRIBS);
    }
    glLinkProgram(id_);
    GLint linked = GL_FALSE;
    glGetProgramiv(id_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
      *why = std::string(what) + ": link failed: " + program_log(id_);
      ok = false;
    }
  }
  // The linked program keeps its code; the shader objects are no longer needed.
  for (GLuint shader : shaders) glDeleteShader(shader);
  if (!ok) {
    glDeleteProgram(id_);
    id_ = 0;
  }
  return ok;
}

GLint GlslProgram::uniform_location(const char* name) const {
  return id_ == 0 ? -1 : glGetUniformLocation(id_, name);
}
