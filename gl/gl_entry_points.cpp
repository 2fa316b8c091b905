#include "gl/gl_entry_points.h"

#include <EGL/egl.h>
#include <GL/glew.h>

#include <vector>

namespace {

struct EntryPoint {
  const char* name;
  const void* address;
};

// clang-format off
#define VELGO_ENTRY(f) EntryPoint{#f, reinterpret_cast<const void*>(f)}
// clang-format on

struct Extension {
  const char* name;
  bool reported;
  std::vector<EntryPoint> entry_points;
};

}  // namespace

bool load_gl_entry_points(bool off_screen, std::string* why) {
  std::string scratch;
  std::string& reason = why != nullptr ? *why : scratch;
  reason.clear();
  if (glGetString(GL_VERSION) == nullptr) {
    reason = "no current GL context (GL_VERSION is missing)";
    return false;
  }
  // GLEW stays the loader: the whole program calls GL through its headers and flags.
  // Without a GLX context its last step (GLX) fails with NO_GLX_DISPLAY, after the GL part.
  const GLenum err = glewInit();
  const bool egl_current = eglGetCurrentContext() != EGL_NO_CONTEXT;
  // GLEW's own text first, as the design's "GLEW Error: %s" line prints it; a note on the
  // next line where the code alone does not say what is missing.
  const std::string glew_text = reinterpret_cast<const char*>(glewGetErrorString(err));
  if (err == GLEW_ERROR_NO_GLX_DISPLAY && !(off_screen && egl_current)) {
    reason = glew_text + (off_screen ? "\n(no GLX display, and no EGL context is current)"
                                     : "\n(no GLX display for the window's context)");
    return false;
  }
  if (err != GLEW_OK && err != GLEW_ERROR_NO_GLX_DISPLAY) {
    reason = glew_text;
    return false;
  }

  // The extension entry points the wrappers and renderers call.
  const Extension extensions[] = {
      {"GL_ARB_vertex_buffer_object",
       bool(GLEW_ARB_vertex_buffer_object),
       {VELGO_ENTRY(glBindBufferARB), VELGO_ENTRY(glGenBuffersARB), VELGO_ENTRY(glDeleteBuffersARB),
        VELGO_ENTRY(glBufferDataARB), VELGO_ENTRY(glMapBufferARB), VELGO_ENTRY(glUnmapBufferARB)}},
      {"GL_ARB_multitexture",
       bool(GLEW_ARB_multitexture),
       {VELGO_ENTRY(glActiveTextureARB), VELGO_ENTRY(glClientActiveTextureARB)}},
      {"GL_ARB_vertex_program",
       bool(GLEW_ARB_vertex_program),
       {VELGO_ENTRY(glGenProgramsARB), VELGO_ENTRY(glBindProgramARB),
        VELGO_ENTRY(glProgramStringARB), VELGO_ENTRY(glProgramEnvParameter4fARB),
        VELGO_ENTRY(glGetProgramivARB), VELGO_ENTRY(glDeleteProgramsARB),
        VELGO_ENTRY(glVertexAttribPointerARB), VELGO_ENTRY(glEnableVertexAttribArrayARB),
        VELGO_ENTRY(glDisableVertexAttribArrayARB)}},
      {"GL_ARB_shader_objects",
       bool(GLEW_ARB_shader_objects),
       {VELGO_ENTRY(glCreateShaderObjectARB), VELGO_ENTRY(glShaderSourceARB),
        VELGO_ENTRY(glCompileShaderARB), VELGO_ENTRY(glCreateProgramObjectARB),
        VELGO_ENTRY(glAttachObjectARB), VELGO_ENTRY(glLinkProgramARB),
        VELGO_ENTRY(glUseProgramObjectARB), VELGO_ENTRY(glDeleteObjectARB),
        VELGO_ENTRY(glGetObjectParameterivARB), VELGO_ENTRY(glGetInfoLogARB),
        VELGO_ENTRY(glGetUniformLocationARB), VELGO_ENTRY(glUniform1fARB),
        VELGO_ENTRY(glUniform1iARB), VELGO_ENTRY(glUniform3fARB)}},
      {"GL_ARB_vertex_shader",
       bool(GLEW_ARB_vertex_shader),
       {VELGO_ENTRY(glGetAttribLocationARB), VELGO_ENTRY(glVertexAttribPointerARB),
        VELGO_ENTRY(glEnableVertexAttribArrayARB)}},
  };
  for (const Extension& extension : extensions) {
    if (!extension.reported) continue;
    for (const EntryPoint& entry : extension.entry_points) {
      if (entry.address == nullptr) {
        reason = std::string(extension.name) + " is reported but " + entry.name + " did not load";
        return false;
      }
    }
  }
  return true;
}

namespace {

template <typename F>
void load_from_egl(F& f, const char* name) {
  f = reinterpret_cast<F>(eglGetProcAddress(name));
}

}  // namespace

const EglGlEntryPoints& egl_gl_entry_points() {
  static const EglGlEntryPoints e = [] {
    EglGlEntryPoints p;
    load_from_egl(p.gen_framebuffers, "glGenFramebuffers");
    load_from_egl(p.delete_framebuffers, "glDeleteFramebuffers");
    load_from_egl(p.bind_framebuffer, "glBindFramebuffer");
    load_from_egl(p.check_framebuffer_status, "glCheckFramebufferStatus");
    load_from_egl(p.framebuffer_renderbuffer, "glFramebufferRenderbuffer");
    load_from_egl(p.gen_renderbuffers, "glGenRenderbuffers");
    load_from_egl(p.delete_renderbuffers, "glDeleteRenderbuffers");
    load_from_egl(p.bind_renderbuffer, "glBindRenderbuffer");
    load_from_egl(p.renderbuffer_storage, "glRenderbufferStorage");
    load_from_egl(p.get_stringi, "glGetStringi");
    load_from_egl(p.fence_sync, "glFenceSync");
    load_from_egl(p.client_wait_sync, "glClientWaitSync");
    load_from_egl(p.delete_sync, "glDeleteSync");
    load_from_egl(p.clip_control, "glClipControl");
    return p;
  }();
  return e;
}
