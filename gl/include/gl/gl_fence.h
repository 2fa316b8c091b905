#pragma once

#include <GL/glew.h>

#include <utility>

// A fence after GL commands (a sync object), waited for on the client; move-only, deleted
// with the handle. Needs sync objects (GL 3.2 or GL_ARB_sync) and a current context.
class GlFence {
 public:
  GlFence() = default;
  // A fence after the commands issued so far; empty when the GL gives none.
  static GlFence place();
  ~GlFence() { reset(); }
  GlFence(GlFence&& other) noexcept : sync_(std::exchange(other.sync_, nullptr)) {}
  GlFence& operator=(GlFence&& other) noexcept {
    if (this != &other) {
      reset();
      sync_ = std::exchange(other.sync_, nullptr);
    }
    return *this;
  }
  GlFence(const GlFence&) = delete;
  GlFence& operator=(const GlFence&) = delete;

  explicit operator bool() const { return sync_ != nullptr; }
  GLsync get() const { return sync_; }
  // Waits until the GL has executed the commands before the fence (flushing them first),
  // then deletes it. Returns at once when empty or when the GL reports the wait failed.
  void wait_and_reset();
  void reset();

 private:
  GLsync sync_ = nullptr;
};
