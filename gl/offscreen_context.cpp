#include "gl/offscreen_context.h"

#include <EGL/eglext.h>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "gl/egl_devices.h"
#include "gl/gl_entry_points.h"
#include "gl/gl_errors.h"
#include "gl/gl_version_check.h"

namespace {

// eglTerminate ends every context of a display, so a display is terminated only when the
// last OffscreenContext on it goes. Never destroyed, so that a context destroyed during
// static destruction still finds it.
struct DisplayUsers {
  std::mutex mutex;
  std::map<EGLDisplay, int> count;
};

DisplayUsers& display_users() {
  static DisplayUsers* users = new DisplayUsers;
  return *users;
}

void acquire_display(EGLDisplay display) {
  DisplayUsers& users = display_users();
  std::lock_guard<std::mutex> lock(users.mutex);
  ++users.count[display];
}

void release_display(EGLDisplay display) {
  DisplayUsers& users = display_users();
  std::lock_guard<std::mutex> lock(users.mutex);
  const auto it = users.count.find(display);
  if (it == users.count.end() || --it->second > 0) return;
  users.count.erase(it);
  eglTerminate(display);
}

std::string egl_error(const char* call) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04X)", call, unsigned(eglGetError()));
  return text;
}

// An initialised display on one EGL device; EGL_NO_DISPLAY when it does not initialise.
EGLDisplay device_display(PFNEGLGETPLATFORMDISPLAYEXTPROC get_platform_display,
                          const EglDevice& device) {
  EGLDisplay d = get_platform_display(EGL_PLATFORM_DEVICE_EXT, device.handle, nullptr);
  if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
  return EGL_NO_DISPLAY;
}

// An initialised display of the platforms asked for: the device chosen by index, or else
// the hardware EGL devices first, then the surfaceless platform (which may itself pick a
// GPU), then the software devices. EGL_NO_DISPLAY with the reason in *why.
EGLDisplay open_display(OffscreenContext::Platform wanted, int device_index, std::string* label,
                        std::string* why) {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (client == nullptr) {
    *why = "no EGL client extensions (EGL 1.5 or EGL_EXT_client_extensions needed)";
    return EGL_NO_DISPLAY;
  }
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!has_word(client, "EGL_EXT_platform_base") || get_platform_display == nullptr) {
    *why = "EGL has no platform displays (EGL_EXT_platform_base)";
    return EGL_NO_DISPLAY;
  }
  using Platform = OffscreenContext::Platform;
  const bool device = (wanted != Platform::kSurfaceless || device_index >= 0) &&
                      has_word(client, "EGL_EXT_platform_device");
  std::string device_why;
  const std::vector<EglDevice> devices =
      device ? enumerate_egl_devices(&device_why) : std::vector<EglDevice>{};
  if (device_index >= 0) {
    if (!device) {
      *why = "EGL has no EGL_EXT_platform_device, so no device can be chosen";
      return EGL_NO_DISPLAY;
    }
    if (size_t(device_index) >= devices.size()) {
      *why = "no EGL device " + std::to_string(device_index) + " (" +
             std::to_string(devices.size()) + " found; velgo --list-devices lists them)";
      return EGL_NO_DISPLAY;
    }
    const EglDevice& d = devices[size_t(device_index)];
    EGLDisplay display = device_display(get_platform_display, d);
    if (display == EGL_NO_DISPLAY) *why = egl_device_label(d) + ": " + egl_error("eglInitialize");
    *label = egl_device_label(d);
    return display;
  }
  const bool surfaceless =
      wanted != Platform::kDevice && has_word(client, "EGL_MESA_platform_surfaceless");
  if (!surfaceless && !device) {
    *why = wanted == Platform::kAny
               ? "EGL has neither EGL_MESA_platform_surfaceless nor EGL_EXT_platform_device"
           : wanted == Platform::kDevice ? "EGL has no EGL_EXT_platform_device"
                                         : "EGL has no EGL_MESA_platform_surfaceless";
    return EGL_NO_DISPLAY;
  }
  auto first_device = [&](bool software) {
    for (const EglDevice& d : devices) {
      if (d.software != software) continue;
      EGLDisplay display = device_display(get_platform_display, d);
      if (display != EGL_NO_DISPLAY) {
        *label = egl_device_label(d);
        return display;
      }
    }
    return EGL_NO_DISPLAY;
  };
  if (EGLDisplay d = first_device(false); d != EGL_NO_DISPLAY) return d;
  std::string tried;
  if (surfaceless) {
    EGLDisplay d =
        get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) {
      *label = "surfaceless";
      return d;
    }
    tried = "surfaceless: " + egl_error("eglInitialize");
  }
  if (EGLDisplay d = first_device(true); d != EGL_NO_DISPLAY) return d;
  if (device) {
    tried +=
        std::string(tried.empty() ? "" : "; ") +
        (device_why.empty() ? std::to_string(devices.size()) + " EGL device(s), none initialised"
                            : device_why);
  }
  *why = "no EGL display: " + tried;
  return EGL_NO_DISPLAY;
}

bool has_extension(const EglGlEntryPoints& e, const char* name) {
  // Before GL 3.0 there is no indexed list: the extensions are one string.
  if (gl_version_number(reinterpret_cast<const char*>(glGetString(GL_VERSION))) < 30) {
    const bool found = has_word(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
    drain_gl_error_queue();
    return found;
  }
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count && e.get_stringi != nullptr; ++i) {
    const GLubyte* n = e.get_stringi(GL_EXTENSIONS, GLuint(i));
    if (n != nullptr && std::strcmp(reinterpret_cast<const char*>(n), name) == 0) return true;
  }
  return false;
}

}  // namespace

namespace {

// A desktop GL context on display, compatibility profile where EGL knows the attribute, with
// the debug flag when asked; EGL_NO_CONTEXT with the reason in *why.
EGLContext create_gl_context(EGLDisplay display, bool debug, std::string* why) {
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (!has_word(extensions, "EGL_KHR_surfaceless_context")) {
    *why = "EGL display cannot make a context current without a surface";
    return EGL_NO_CONTEXT;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    *why = "no desktop GL: " + egl_error("eglBindAPI(EGL_OPENGL_API)");
    return EGL_NO_CONTEXT;
  }
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!has_word(extensions, "EGL_KHR_no_config_context")) {
    // Surface types are irrelevant: the context only ever draws into its framebuffer.
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, &config, 1, &count) || count == 0) {
      *why = "no desktop GL: no EGL config renders with OpenGL";
      return EGL_NO_CONTEXT;
    }
  }
  // Without a version the driver gives its highest compatibility version (Mesa: 4.5 on
  // llvmpipe); the profile and the debug flag are asked for where EGL knows them.
  const bool flags = has_word(extensions, "EGL_KHR_create_context");
  std::vector<EGLint> attributes = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                    EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT};
  if (debug && flags) {
    attributes.push_back(EGL_CONTEXT_FLAGS_KHR);
    attributes.push_back(EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR);
  }
  attributes.push_back(EGL_NONE);
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes.data());
  if (context == EGL_NO_CONTEXT && !debug)
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  if (context == EGL_NO_CONTEXT) {
    *why = std::string(debug ? "no desktop GL debug context: " : "no desktop GL context: ") +
           egl_error("eglCreateContext");
  }
  return context;
}

// With the context current: the GL it gives is a desktop compatibility GL with framebuffer
// objects of width x height, and window rows are possible where asked. Empty, or the reason.
std::string check_context_gl(const EglGlEntryPoints& e, int width, int height, bool window_rows,
                             int* version_number) {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  *version_number = gl_version_number(version);
  GLint profile_mask = 0;
  if (*version_number >= 32) glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile_mask);
  std::string reason = check_desktop_compatibility(
      version, profile_mask, *version_number == 31 && has_extension(e, "GL_ARB_compatibility"));
  if (!reason.empty()) return reason;
  // EGL hands out entry points for any name; the version or extension says what works.
  if (!(*version_number >= 30 || has_extension(e, "GL_ARB_framebuffer_object")) ||
      !e.has_framebuffers())
    return "no framebuffer objects (GL 3.0 or GL_ARB_framebuffer_object needed)";
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_size);
  if (width > max_size || height > max_size) {
    return "framebuffer size " + std::to_string(width) + " x " + std::to_string(height) +
           " exceeds GL_MAX_RENDERBUFFER_SIZE " + std::to_string(max_size);
  }
  const bool clip_control = e.clip_control != nullptr &&
                            (*version_number >= 45 || has_extension(e, "GL_ARB_clip_control"));
  if (window_rows && !clip_control)
    return "window rows need glClipControl (GL 4.5 or GL_ARB_clip_control)";
  return {};
}

}  // namespace

std::optional<OffscreenContext> OffscreenContext::create(int width, int height, std::string* why,
                                                         Rows rows, Platform platform,
                                                         const OffscreenChoice& choice) {
  std::string scratch;
  std::string& reason = why != nullptr ? *why : scratch;
  if (width <= 0 || height <= 0) {
    reason = "framebuffer size " + std::to_string(width) + " x " + std::to_string(height) +
             " is not positive";
    return std::nullopt;
  }

  OffscreenContext c;
  c.display_ = open_display(platform, choice.device, &c.device_, &reason);
  if (c.display_ == EGL_NO_DISPLAY) return std::nullopt;
  c.platform_ = c.device_ == "surfaceless" ? "surfaceless" : "device";
  acquire_display(c.display_);
  // From here on c's destructor releases whatever has been made.
  c.context_ = create_gl_context(c.display_, choice.debug, &reason);
  if (c.context_ == EGL_NO_CONTEXT) return std::nullopt;
  if (!eglMakeCurrent(c.display_, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context_)) {
    reason = egl_error("eglMakeCurrent without a surface");
    return std::nullopt;
  }
  const EglGlEntryPoints& e = egl_gl_entry_points();
  int version_number = 0;
  reason = check_context_gl(e, width, height, rows == Rows::kWindow, &version_number);
  if (!reason.empty()) return std::nullopt;

  c.width_ = width;
  c.height_ = height;
  c.rows_ = rows;
  c.fences_ = e.has_sync() && (version_number >= 32 || has_extension(e, "GL_ARB_sync"));
  reason = c.attach_framebuffer();
  if (!reason.empty()) return std::nullopt;
  // Leaves no error of the set-up behind for the program's own checks.
  drain_gl_error_queue();
  return std::optional<OffscreenContext>(std::move(c));
}

std::string OffscreenContext::attach_framebuffer() {
  const EglGlEntryPoints& e = egl_gl_entry_points();
  framebuffer_ = EglFramebufferHandle::create();
  colour_ = EglRenderbufferHandle::create();
  depth_stencil_ = EglRenderbufferHandle::create();
  e.bind_framebuffer(GL_FRAMEBUFFER, framebuffer_.get());
  e.bind_renderbuffer(GL_RENDERBUFFER, colour_.get());
  // GL_RGB8: the program's window (GLUT_RGBA) has no alpha bits under Xvfb, so its
  // alpha reads as 1 and screenshots are opaque; so are these.
  e.renderbuffer_storage(GL_RENDERBUFFER, GL_RGB8, width_, height_);
  e.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_.get());
  e.bind_renderbuffer(GL_RENDERBUFFER, depth_stencil_.get());
  e.renderbuffer_storage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
  e.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                             depth_stencil_.get());
  e.bind_renderbuffer(GL_RENDERBUFFER, 0);
  const GLenum status = e.check_framebuffer_status(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    char text[96];
    std::snprintf(text, sizeof text, "framebuffer incomplete (status 0x%04X)", unsigned(status));
    return text;
  }
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  // A window's first make-current sets the viewport to the window; with no surface it is
  // left empty.
  glViewport(0, 0, width_, height_);
  if (rows_ == Rows::kWindow) e.clip_control(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  return {};
}

OffscreenContext::OffscreenContext(OffscreenContext&& other) noexcept { *this = std::move(other); }

OffscreenContext& OffscreenContext::operator=(OffscreenContext&& other) noexcept {
  if (this != &other) {
    release();
    display_ = std::exchange(other.display_, EGL_NO_DISPLAY);
    context_ = std::exchange(other.context_, EGL_NO_CONTEXT);
    platform_ = std::exchange(other.platform_, "");
    device_ = std::exchange(other.device_, std::string());
    rows_ = std::exchange(other.rows_, Rows::kFramebuffer);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    framebuffer_ = std::move(other.framebuffer_);
    colour_ = std::move(other.colour_);
    depth_stencil_ = std::move(other.depth_stencil_);
    frame_in_flight_ = std::exchange(other.frame_in_flight_, nullptr);
    fences_ = std::exchange(other.fences_, false);
  }
  return *this;
}

OffscreenContext::~OffscreenContext() { release(); }

void OffscreenContext::release() {
  if (display_ == EGL_NO_DISPLAY) return;
  if (context_ != EGL_NO_CONTEXT) {
    // GL names can only be deleted with their context current; whatever was current
    // before (another context, or none) is current again afterwards.
    const EGLDisplay previous_display = eglGetCurrentDisplay();
    const EGLContext previous = eglGetCurrentContext();
    const EGLSurface previous_draw = eglGetCurrentSurface(EGL_DRAW);
    const EGLSurface previous_read = eglGetCurrentSurface(EGL_READ);
    if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
      const EglGlEntryPoints& e = egl_gl_entry_points();
      if (frame_in_flight_ != nullptr) e.delete_sync(frame_in_flight_);
      if (framebuffer_) e.bind_framebuffer(GL_FRAMEBUFFER, 0);
      framebuffer_.reset();
      colour_.reset();
      depth_stencil_.reset();
    }
    // Names that could not be deleted (EGL refused the context) go with the context.
    framebuffer_.release();
    colour_.release();
    depth_stencil_.release();
    if (previous != EGL_NO_CONTEXT && previous != context_) {
      eglMakeCurrent(previous_display, previous_draw, previous_read, previous);
    } else {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display_, context_);
  }
  release_display(display_);
  display_ = EGL_NO_DISPLAY;
  context_ = EGL_NO_CONTEXT;
  frame_in_flight_ = nullptr;
}

bool OffscreenContext::make_current() {
  if (display_ == EGL_NO_DISPLAY) return false;
  if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) return false;
  egl_gl_entry_points().bind_framebuffer(GL_FRAMEBUFFER, framebuffer_.get());
  return true;
}

void OffscreenContext::read_pixels(int x, int y, int w, int h, unsigned char* rgba) const {
  assert(x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= width_ && y + h <= height_ &&
         rgba != nullptr && "rectangle inside the framebuffer");
  glReadBuffer(read_buffer());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (rows_ == Rows::kFramebuffer) {
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return;
  }
  // The picture's row y is the framebuffer's row height - 1 - y.
  glReadPixels(x, height_ - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  const size_t row = size_t(w) * 4;
  std::vector<unsigned char> swap_row(row);
  for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
    unsigned char* a = rgba + size_t(top) * row;
    unsigned char* b = rgba + size_t(bottom) * row;
    std::memcpy(swap_row.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, swap_row.data(), row);
  }
}

void OffscreenContext::swap() {
  assert(display_ != EGL_NO_DISPLAY && "swap of a moved-from context");
  const EglGlEntryPoints& e = egl_gl_entry_points();
  if (!fences_) {
    glFinish();
    return;
  }
  GLsync frame = e.fence_sync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  if (frame_in_flight_ != nullptr) {
    // Timeouts only let a very slow frame be waited for in steps; a failed wait gives up.
    constexpr GLuint64 kStepNs = 1000000000;
    GLenum result = GL_TIMEOUT_EXPIRED;
    while (result == GL_TIMEOUT_EXPIRED)
      result = e.client_wait_sync(frame_in_flight_, GL_SYNC_FLUSH_COMMANDS_BIT, kStepNs);
    e.delete_sync(frame_in_flight_);
  }
  frame_in_flight_ = frame;
}
