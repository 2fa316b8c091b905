#pragma once

#include <EGL/egl.h>
#include <GL/glew.h>

#include <optional>
#include <string>

// A desktop OpenGL compatibility context with no window system: EGL on the surfaceless
// platform (or an EGL device when that fails), current with no surface, drawing into a
// width x height framebuffer object with RGBA8 colour and 24-bit depth + 8-bit stencil,
// bound as the draw and the read framebuffer with the viewport covering it. glClear and
// glReadPixels work as in a window. Move-only; the destructor deletes the framebuffer,
// the context and, with its last context, the EGL display.
class OffscreenContext {
 public:
  // Creates the context and its framebuffer, current on the calling thread. On failure
  // returns nullopt with a one-line reason in *why (no EGL, no platform, no desktop GL,
  // no compatibility context, framebuffer incomplete, size out of range).
  static std::optional<OffscreenContext> create(int width, int height, std::string* why);

  OffscreenContext(OffscreenContext&& other) noexcept;
  OffscreenContext& operator=(OffscreenContext&& other) noexcept;
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;
  ~OffscreenContext();

  // Makes the context current on this thread and binds its framebuffer again as the draw
  // and read framebuffer; false when EGL refuses.
  bool make_current();

  // Ends a frame as a double-buffered window's swap does for the frame loop: the frame is
  // submitted, and the call waits until the frame before it is done, so at most one frame
  // is in flight. The picture stays in the framebuffer (nothing is exchanged).
  void swap();

  // The buffer to pass to glReadBuffer for a screenshot of the last frame (where a window
  // reads GL_BACK): the colour attachment.
  GLenum read_buffer() const { return GL_COLOR_ATTACHMENT0; }

  int width() const { return width_; }
  int height() const { return height_; }
  GLuint framebuffer() const { return framebuffer_; }
  // Which EGL platform the context came from: "surfaceless" or "device".
  const char* platform() const { return platform_; }

 private:
  OffscreenContext() = default;
  void release();

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  const char* platform_ = "";
  int width_ = 0;
  int height_ = 0;
  GLuint framebuffer_ = 0;
  GLuint colour_ = 0;
  GLuint depth_stencil_ = 0;
  GLsync frame_in_flight_ = nullptr;
};
