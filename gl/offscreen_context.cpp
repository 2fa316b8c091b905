#include "gl/offscreen_context.h"

#include <EGL/eglext.h>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "gl/gl_errors.h"
#include "gl/gl_version_check.h"

namespace {

// The context's own entry points, taken from EGL: it needs them before anything else
// (GLEW included) has loaded GL for the context, and they leave GLEW's state alone.
struct EntryPoints {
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

template <typename F>
void load(F& f, const char* name) {
  f = reinterpret_cast<F>(eglGetProcAddress(name));
}

const EntryPoints& entry_points() {
  static const EntryPoints e = [] {
    EntryPoints p;
    load(p.gen_framebuffers, "glGenFramebuffers");
    load(p.delete_framebuffers, "glDeleteFramebuffers");
    load(p.bind_framebuffer, "glBindFramebuffer");
    load(p.check_framebuffer_status, "glCheckFramebufferStatus");
    load(p.framebuffer_renderbuffer, "glFramebufferRenderbuffer");
    load(p.gen_renderbuffers, "glGenRenderbuffers");
    load(p.delete_renderbuffers, "glDeleteRenderbuffers");
    load(p.bind_renderbuffer, "glBindRenderbuffer");
    load(p.renderbuffer_storage, "glRenderbufferStorage");
    load(p.get_stringi, "glGetStringi");
    load(p.fence_sync, "glFenceSync");
    load(p.client_wait_sync, "glClientWaitSync");
    load(p.delete_sync, "glDeleteSync");
    load(p.clip_control, "glClipControl");
    return p;
  }();
  return e;
}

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

bool has_word(const char* list, const char* word) {
  if (list == nullptr) return false;
  const size_t n = std::strlen(word);
  for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += n) {
    const bool starts = p == list || p[-1] == ' ';
    const bool ends = p[n] == '\0' || p[n] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

std::string egl_error(const char* call) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04X)", call, unsigned(eglGetError()));
  return text;
}

// An initialised display of the platforms asked for: the surfaceless platform first, then
// the EGL devices, hardware before software; EGL_NO_DISPLAY with the reason in *why.
EGLDisplay open_display(OffscreenContext::Platform wanted, const char** platform,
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
  const bool surfaceless =
      wanted != Platform::kDevice && has_word(client, "EGL_MESA_platform_surfaceless");
  const bool device =
      wanted != Platform::kSurfaceless && has_word(client, "EGL_EXT_platform_device");
  if (!surfaceless && !device) {
    *why = wanted == Platform::kAny
               ? "EGL has neither EGL_MESA_platform_surfaceless nor EGL_EXT_platform_device"
           : wanted == Platform::kDevice ? "EGL has no EGL_EXT_platform_device"
                                         : "EGL has no EGL_MESA_platform_surfaceless";
    return EGL_NO_DISPLAY;
  }
  std::string tried;
  if (surfaceless) {
    EGLDisplay d =
        get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) {
      *platform = "surfaceless";
      return d;
    }
    tried = "surfaceless: " + egl_error("eglInitialize");
  }
  auto query_devices =
      reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto query_device_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
      eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (device && query_devices != nullptr) {
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!query_devices(16, devices, &count)) count = 0;
    auto software = [&](EGLDeviceEXT d) {
      return query_device_string != nullptr &&
             has_word(query_device_string(d, EGL_EXTENSIONS), "EGL_MESA_device_software");
    };
    for (const bool want_software : {false, true}) {
      for (EGLint i = 0; i < count; ++i) {
        if (software(devices[i]) != want_software) continue;
        EGLDisplay d = get_platform_display(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
        if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) {
          *platform = "device";
          return d;
        }
      }
    }
    tried += std::string(tried.empty() ? "" : "; ") + std::to_string(count) +
             " EGL device(s), none initialised";
  }
  *why = "no EGL display: " + tried;
  return EGL_NO_DISPLAY;
}

bool has_extension(const EntryPoints& e, const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count && e.get_stringi != nullptr; ++i) {
    const GLubyte* n = e.get_stringi(GL_EXTENSIONS, GLuint(i));
    if (n != nullptr && std::strcmp(reinterpret_cast<const char*>(n), name) == 0) return true;
  }
  return false;
}

}  // namespace

std::optional<OffscreenContext> OffscreenContext::create(int width, int height, std::string* why,
                                                         Rows rows, Platform platform) {
  std::string scratch;
  std::string& reason = why != nullptr ? *why : scratch;
  if (width <= 0 || height <= 0) {
    reason = "framebuffer size " + std::to_string(width) + " x " + std::to_string(height) +
             " is not positive";
    return std::nullopt;
  }

  OffscreenContext c;
  c.display_ = open_display(platform, &c.platform_, &reason);
  if (c.display_ == EGL_NO_DISPLAY) return std::nullopt;
  acquire_display(c.display_);
  // From here on c's destructor releases whatever has been made.

  const char* extensions = eglQueryString(c.display_, EGL_EXTENSIONS);
  if (!has_word(extensions, "EGL_KHR_surfaceless_context")) {
    reason = "EGL display cannot make a context current without a surface";
    return std::nullopt;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    reason = "no desktop GL: " + egl_error("eglBindAPI(EGL_OPENGL_API)");
    return std::nullopt;
  }
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!has_word(extensions, "EGL_KHR_no_config_context")) {
    // Surface types are irrelevant: the context only ever draws into its framebuffer.
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(c.display_, wanted, &config, 1, &count) || count == 0) {
      reason = "no desktop GL: no EGL config renders with OpenGL";
      return std::nullopt;
    }
  }
  // Without a version the driver gives its highest compatibility version (Mesa: 4.5 on
  // llvmpipe); the profile is asked for where EGL knows the attribute.
  const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  c.context_ = eglCreateContext(c.display_, config, EGL_NO_CONTEXT, compatibility);
  if (c.context_ == EGL_NO_CONTEXT)
    c.context_ = eglCreateContext(c.display_, config, EGL_NO_CONTEXT, nullptr);
  if (c.context_ == EGL_NO_CONTEXT) {
    reason = "no desktop GL context: " + egl_error("eglCreateContext");
    return std::nullopt;
  }
  if (!eglMakeCurrent(c.display_, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context_)) {
    reason = egl_error("eglMakeCurrent without a surface");
    return std::nullopt;
  }

  const EntryPoints& e = entry_points();
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const int version_number = gl_version_number(version);
  GLint profile_mask = 0;
  if (version_number >= 32) glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile_mask);
  reason = check_desktop_compatibility(
      version, profile_mask, version_number == 31 && has_extension(e, "GL_ARB_compatibility"));
  if (!reason.empty()) return std::nullopt;
  // EGL hands out entry points for any name; the version or extension says what works.
  if (!(version_number >= 30 || has_extension(e, "GL_ARB_framebuffer_object")) ||
      !e.has_framebuffers()) {
    reason = "no framebuffer objects (GL 3.0 or GL_ARB_framebuffer_object needed)";
    return std::nullopt;
  }
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_size);
  if (width > max_size || height > max_size) {
    reason = "framebuffer size " + std::to_string(width) + " x " + std::to_string(height) +
             " exceeds GL_MAX_RENDERBUFFER_SIZE " + std::to_string(max_size);
    return std::nullopt;
  }

  const bool clip_control = e.clip_control != nullptr &&
                            (version_number >= 45 || has_extension(e, "GL_ARB_clip_control"));
  if (rows == Rows::kWindow && !clip_control) {
    reason = "window rows need glClipControl (GL 4.5 or GL_ARB_clip_control)";
    return std::nullopt;
  }

  c.width_ = width;
  c.height_ = height;
  c.rows_ = rows;
  c.fences_ = e.has_sync() && (version_number >= 32 || has_extension(e, "GL_ARB_sync"));
  e.gen_framebuffers(1, &c.framebuffer_);
  e.gen_renderbuffers(1, &c.colour_);
  e.gen_renderbuffers(1, &c.depth_stencil_);
  e.bind_framebuffer(GL_FRAMEBUFFER, c.framebuffer_);
  e.bind_renderbuffer(GL_RENDERBUFFER, c.colour_);
  // GL_RGB8: the program's window (GLUT_RGBA) has no alpha bits under Xvfb, so its
  // alpha reads as 1 and screenshots are opaque; so are these.
  e.renderbuffer_storage(GL_RENDERBUFFER, GL_RGB8, width, height);
  e.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, c.colour_);
  e.bind_renderbuffer(GL_RENDERBUFFER, c.depth_stencil_);
  e.renderbuffer_storage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  e.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                             c.depth_stencil_);
  e.bind_renderbuffer(GL_RENDERBUFFER, 0);
  const GLenum status = e.check_framebuffer_status(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    char text[96];
    std::snprintf(text, sizeof text, "framebuffer incomplete (status 0x%04X)", unsigned(status));
    reason = text;
    return std::nullopt;
  }
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  // A window's first make-current sets the viewport to the window; with no surface it is
  // left empty.
  glViewport(0, 0, width, height);
  if (rows == Rows::kWindow) e.clip_control(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  // Leaves no error of the set-up behind for the program's own checks.
  drain_gl_error_queue();
  reason.clear();
  return std::optional<OffscreenContext>(std::move(c));
}

OffscreenContext::OffscreenContext(OffscreenContext&& other) noexcept { *this = std::move(other); }

OffscreenContext& OffscreenContext::operator=(OffscreenContext&& other) noexcept {
  if (this != &other) {
    release();
    display_ = std::exchange(other.display_, EGL_NO_DISPLAY);
    context_ = std::exchange(other.context_, EGL_NO_CONTEXT);
    platform_ = std::exchange(other.platform_, "");
    rows_ = std::exchange(other.rows_, Rows::kFramebuffer);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    framebuffer_ = std::exchange(other.framebuffer_, 0);
    colour_ = std::exchange(other.colour_, 0);
    depth_stencil_ = std::exchange(other.depth_stencil_, 0);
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
      const EntryPoints& e = entry_points();
      if (frame_in_flight_ != nullptr) e.delete_sync(frame_in_flight_);
      if (framebuffer_ != 0) {
        e.bind_framebuffer(GL_FRAMEBUFFER, 0);
        e.delete_framebuffers(1, &framebuffer_);
      }
      if (colour_ != 0) e.delete_renderbuffers(1, &colour_);
      if (depth_stencil_ != 0) e.delete_renderbuffers(1, &depth_stencil_);
    }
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
  framebuffer_ = colour_ = depth_stencil_ = 0;
  frame_in_flight_ = nullptr;
}

bool OffscreenContext::make_current() {
  if (display_ == EGL_NO_DISPLAY) return false;
  if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) return false;
  entry_points().bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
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
  const EntryPoints& e = entry_points();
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
