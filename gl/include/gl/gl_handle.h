#pragma once

#include <GL/glew.h>

#include <utility>

#include "gl/gl_entry_points.h"

// Owns one GL name of a kind (the kind's create and destroy calls); move-only, never
// copied. An empty handle (name 0) destroys nothing, so a handle that never got a name
// calls no GL entry point. create and a destruction with a name need a current context.
template <typename Kind>
class GlHandle {
 public:
  GlHandle() = default;
  template <typename... Args>
  static GlHandle create(Args... args) {
    GlHandle handle;
    handle.name_ = Kind::create(args...);
    return handle;
  }
  ~GlHandle() { reset(); }
  GlHandle(GlHandle&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
  GlHandle& operator=(GlHandle&& other) noexcept {
    if (this != &other) {
      reset();
      name_ = std::exchange(other.name_, 0);
    }
    return *this;
  }
  GlHandle(const GlHandle&) = delete;
  GlHandle& operator=(const GlHandle&) = delete;

  GLuint get() const { return name_; }
  explicit operator bool() const { return name_ != 0; }
  // Destroys the name, if any; the handle is empty afterwards.
  void reset() {
    if (name_ != 0) Kind::destroy(std::exchange(name_, 0));
  }
  // Gives the name up without destroying it (its context is gone or going); returns it.
  GLuint release() { return std::exchange(name_, 0); }

 private:
  GLuint name_ = 0;
};

// The kinds of GL object Velgo creates: how one name of each is made and deleted.
namespace gl_kind {

struct Buffer {  // GL_ARB_vertex_buffer_object, which every buffer user has
  static GLuint create() {
    GLuint name = 0;
    glGenBuffersARB(1, &name);
    return name;
  }
  static void destroy(GLuint name) { glDeleteBuffersARB(1, &name); }
};

struct Texture {
  static GLuint create() {
    GLuint name = 0;
    glGenTextures(1, &name);
    return name;
  }
  static void destroy(GLuint name) { glDeleteTextures(1, &name); }
};

struct VertexArray {
  static GLuint create() {
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    return name;
  }
  static void destroy(GLuint name) { glDeleteVertexArrays(1, &name); }
};

struct Query {
  static GLuint create() {
    GLuint name = 0;
    glGenQueries(1, &name);
    return name;
  }
  static void destroy(GLuint name) { glDeleteQueries(1, &name); }
};

struct ArbProgram {  // GL_ARB_vertex_program
  static GLuint create() {
    GLuint name = 0;
    glGenProgramsARB(1, &name);
    return name;
  }
  static void destroy(GLuint name) { glDeleteProgramsARB(1, &name); }
};

struct Program {  // GL 2.0
  static GLuint create() { return glCreateProgram(); }
  static void destroy(GLuint name) { glDeleteProgram(name); }
};

struct Shader {  // GL 2.0; type GL_VERTEX_SHADER, GL_COMPUTE_SHADER, ...
  static GLuint create(GLenum type) { return glCreateShader(type); }
  static void destroy(GLuint name) { glDeleteShader(name); }
};

struct ShaderObjectArb {  // GL_ARB_shader_objects
  static GLuint create(GLenum type) { return glCreateShaderObjectARB(type); }
  static void destroy(GLuint name) { glDeleteObjectARB(name); }
};

struct ProgramObjectArb {  // GL_ARB_shader_objects
  static GLuint create() { return glCreateProgramObjectARB(); }
  static void destroy(GLuint name) { glDeleteObjectARB(name); }
};

// Framebuffer objects and renderbuffers through the entry points taken from EGL
// (egl_gl_entry_points()): the off-screen context makes its own before GLEW is loaded.
struct EglFramebuffer {
  static GLuint create() {
    GLuint name = 0;
    egl_gl_entry_points().gen_framebuffers(1, &name);
    return name;
  }
  static void destroy(GLuint name) { egl_gl_entry_points().delete_framebuffers(1, &name); }
};

struct EglRenderbuffer {
  static GLuint create() {
    GLuint name = 0;
    egl_gl_entry_points().gen_renderbuffers(1, &name);
    return name;
  }
  static void destroy(GLuint name) { egl_gl_entry_points().delete_renderbuffers(1, &name); }
};

}  // namespace gl_kind

using BufferHandle = GlHandle<gl_kind::Buffer>;
using TextureHandle = GlHandle<gl_kind::Texture>;
using VertexArrayHandle = GlHandle<gl_kind::VertexArray>;
using QueryHandle = GlHandle<gl_kind::Query>;
using ArbProgramHandle = GlHandle<gl_kind::ArbProgram>;
using ProgramHandle = GlHandle<gl_kind::Program>;
using ShaderHandle = GlHandle<gl_kind::Shader>;
using ShaderObjectArbHandle = GlHandle<gl_kind::ShaderObjectArb>;
using ProgramObjectArbHandle = GlHandle<gl_kind::ProgramObjectArb>;
using EglFramebufferHandle = GlHandle<gl_kind::EglFramebuffer>;
using EglRenderbufferHandle = GlHandle<gl_kind::EglRenderbuffer>;
