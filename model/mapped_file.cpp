#include "model/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

MappedFile::~MappedFile() { release(); }

MappedFile::MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release();
    mapped_ = std::exchange(other.mapped_, false);
    size_ = std::exchange(other.size_, 0);
    buffer_ = std::move(other.buffer_);
    data_ = mapped_ ? std::exchange(other.data_, nullptr) : buffer_.data();
    other.data_ = nullptr;
  }
  return *this;
}

void MappedFile::release() {
  if (mapped_) munmap(const_cast<char*>(data_), size_);
  mapped_ = false;
  data_ = nullptr;
  size_ = 0;
  buffer_.clear();
}

bool MappedFile::open(const char* path, std::string& error) {
  release();
  // O_NONBLOCK: opening a named pipe that has no writer would wait for one forever; after
  // the open, reads block again, and such a pipe reads as empty.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "is a directory";
    ::close(fd);
    return false;
  }
  // Devices such as /dev/zero never end and sockets are no files: only regular files and
  // pipes are read, a pipe until its writer closes it.
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    error = "is not a regular file or a pipe";
    ::close(fd);
    return false;
  }
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    void* address = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (address != MAP_FAILED) {
      // The parse walks the file front to back, several threads each over one stretch.
      madvise(address, static_cast<size_t>(info.st_size), MADV_WILLNEED);
      ::close(fd);
      data_ = static_cast<const char*>(address);
      size_ = static_cast<size_t>(info.st_size);
      mapped_ = true;
      return true;
    }
  }
  // Not mappable (empty, a pipe, a device): read it whole.
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      buffer_.clear();
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(got));
  }
  ::close(fd);
  data_ = buffer_.data();
  size_ = buffer_.size();
  return true;
}
