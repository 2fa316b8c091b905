#pragma once

#include <GL/glew.h>

#include <string>

// Loads the GL entry points and the GLEW_* extension flags for the context current on this
// thread; call once the context exists, before any renderer. The off-screen context's own
// few entry points, which it calls before that, are taken from EGL.

// off_screen: the context is an OffscreenContext's (else a window's). Returns false with the
// reason in *why when there is no context, GLEW fails (GLEW's own text, then a line of note
// where the code alone does not say what is missing), or an extension is reported whose
// entry points the program calls did not load.
bool load_gl_entry_points(bool off_screen, std::string* why);

// The entry points the off-screen context calls before GLEW is loaded, taken from EGL once
// (eglGetProcAddress, which leaves GLEW's state alone); null where EGL gives none. EGL hands
// out entry points for any name, so the context's version or extensions say what works.
struct EglGlEntryPoints {
  PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer = nullptr;
  PFNGLGENRENDERBUFFERSPROC gen_renderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bind_renderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage = nullptr;
  PFNGLGETSTRINGIPROC get_stringi = nullptr;
  PFNGLFENCESYNCPROC fence_sync = nullptr;
  PFNGLCLIENTWAITSYNCPROC client_wait_sync = nullptr;
  PFNGLDELETESYNCPROC delete_sync = nullptr;
  PFNGLCLIPCONTROLPROC clip_control = nullptr;

  bool has_framebuffers() const {
    return gen_framebuffers && delete_framebuffers && bind_framebuffer &&
           check_framebuffer_status && framebuffer_renderbuffer && gen_renderbuffers &&
           delete_renderbuffers && bind_renderbuffer && renderbuffer_storage;
  }
  bool has_sync() const { return fence_sync && client_wait_sync && delete_sync; }
};
const EglGlEntryPoints& egl_gl_entry_points();
