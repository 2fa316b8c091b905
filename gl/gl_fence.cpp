#include "gl/gl_fence.h"

GlFence GlFence::place() {
  GlFence fence;
  fence.sync_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  return fence;
}

void GlFence::wait_and_reset() {
  if (sync_ == nullptr) return;
  // A second at a time: only a very slow frame is waited for in steps; a failed wait gives up.
  constexpr GLuint64 kSecond = 1000000000;
  while (glClientWaitSync(sync_, GL_SYNC_FLUSH_COMMANDS_BIT, kSecond) == GL_TIMEOUT_EXPIRED) {
  }
  reset();
}

void GlFence::reset() {
  if (sync_ != nullptr) glDeleteSync(std::exchange(sync_, nullptr));
}
