#pragma once

#include <EGL/egl.h>
#include <GL/glew.h>

#include <optional>
#include <string>

#include "gl/gl_handle.h"

// device: the EGL device of that index in EGL's order (-1: by the platform's rule).
// debug: a debug context (EGL_KHR_create_context), for GL debug output.
struct OffscreenChoice {
  int device = -1;
  bool debug = false;
};

// A desktop OpenGL compatibility context with no window system: EGL on the surfaceless
// platform (or an EGL device when that fails), current with no surface, drawing into a
// width x height framebuffer object with the program window's formats (8-bit RGB whose
// alpha reads as 1, 24-bit depth, 8-bit stencil), bound as the draw and the read
// framebuffer with the viewport covering it. Move-only; the destructor deletes the
// framebuffer, the context and, with its last context, the EGL display.
class OffscreenContext {
 public:
  // How rows are rasterised. kFramebuffer: as GL draws into any framebuffer object, so
  // glReadPixels works unchanged. kWindow: upside down, as Mesa draws a window, so the
  // pictures equal a window's bit for bit (a flipped origin rounds a few interpolated
  // colours the other way); the framebuffer then holds the picture top row first and is
  // read through read_pixels.
  enum class Rows { kFramebuffer, kWindow };

  // Where the display comes from. kAny: a hardware EGL device, else the surfaceless
  // platform, else a software device. kDevice: an EGL device only, hardware first.
  enum class Platform { kAny, kSurfaceless, kDevice };

  // Creates the context and its framebuffer, current on the calling thread. On failure
  // returns nullopt with a one-line reason in *why (no EGL, no platform, no desktop GL,
  // no compatibility context, framebuffer incomplete, size out of range, kWindow rows
  // without glClipControl, no such device).
  static std::optional<OffscreenContext> create(int width, int height, std::string* why,
                                                Rows rows = Rows::kFramebuffer,
                                                Platform platform = Platform::kAny,
                                                const OffscreenChoice& choice = {});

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

  // Reads the w x h rectangle at (x, y) of the picture as GL_RGBA / GL_UNSIGNED_BYTE
  // rows, bottom row first, as glReadPixels reads a window, whatever the Rows. rgba must
  // hold w * h * 4 bytes; the rectangle must lie inside the framebuffer. Sets
  // GL_PACK_ALIGNMENT to 1 and the read buffer to read_buffer().
  void read_pixels(int x, int y, int w, int h, unsigned char* rgba) const;

  int width() const { return width_; }
  int height() const { return height_; }
  GLuint framebuffer() const { return framebuffer_.get(); }
  // Which EGL platform the context came from: "surfaceless" or "device".
  const char* platform() const { return platform_; }
  // The display's source: "surfaceless" or an EGL device's label ("EGL device 0 (software)").
  const std::string& device() const { return device_; }
  Rows rows() const { return rows_; }

 private:
  OffscreenContext() = default;
  void release();
  // Creates and attaches the framebuffer of width_ x height_; empty, or the reason.
  std::string attach_framebuffer();

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  const char* platform_ = "";
  std::string device_;
  Rows rows_ = Rows::kFramebuffer;
  int width_ = 0;
  int height_ = 0;
  EglFramebufferHandle framebuffer_;
  EglRenderbufferHandle colour_;
  EglRenderbufferHandle depth_stencil_;
  GLsync frame_in_flight_ = nullptr;
  bool fences_ = false;  // sync objects (GL 3.2 or GL_ARB_sync); else swap waits for all
};
