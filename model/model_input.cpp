#include "model/model_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

ModelInput::~ModelInput() { release(); }

void ModelInput::release() {
  text_.reset();
  guard_.reset();
  if (map_) munmap(map_, map_size_);
  map_ = nullptr;
  map_size_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  regular_ = false;
}

bool ModelInput::open(const char* path, std::string& error, size_t stream_limit) {
  release();
  // O_NONBLOCK: opening a named pipe that has no writer would wait for one forever; after
  // the open, reads block again, and such a pipe reads as empty.
  fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  const auto fail = [&](const std::string& why) {
    error = why;
    release();
    return false;
  };
  if (fd_ < 0) return fail(std::strerror(errno));
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(std::strerror(errno));
  struct stat info {};
  if (fstat(fd_, &info) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return fail("is a directory");
  // Devices such as /dev/zero never end and sockets are no files: only regular files and
  // pipes are read, a pipe until its writer closes it or the model is complete.
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode))
    return fail("is not a regular file or a pipe");
  // A file of length 0 may still have text (as files under /proc do): read as a stream.
  if (S_ISFIFO(info.st_mode) || info.st_size == 0) {
    text_.emplace(fd_, stream_limit);
    return true;
  }
  regular_ = true;
  opened_ = {info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ctim.tv_sec,
             info.st_ctim.tv_nsec};
  const size_t size = static_cast<size_t>(info.st_size);
  map_ = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (map_ == MAP_FAILED) {
    map_ = nullptr;
    return fail(std::string("cannot map the file: ") + std::strerror(errno));
  }
  map_size_ = size;
  guard_.emplace(map_, size);
  if (!guard_->active()) return fail("too many model files are being read at once");
  // The parse walks the file front to back, several threads each over one stretch.
  madvise(map_, size, MADV_WILLNEED);
  const char* text = static_cast<const char*>(map_);
  text_.emplace(text, text + size);
  return true;
}

bool ModelInput::changed(std::string& why) const {
  if (!regular_) return false;
  struct stat info {};
  if (fstat(fd_, &info) != 0) {
    why = std::string("cannot check the model file after reading it: ") + std::strerror(errno);
    return true;
  }
  const Stamp now{info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ctim.tv_sec,
                  info.st_ctim.tv_nsec};
  if ((guard_ && guard_->vanished()) || now.size < opened_.size) {
    why = "the file was cut short while it was read (" + std::to_string(opened_.size) +
          " bytes, then " + std::to_string(now.size) + ")";
    return true;
  }
  if (!(now == opened_)) {
    why = "the file changed while it was read";
    return true;
  }
  return false;
}
