#include "model/text_window.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

TextWindow::TextWindow(const char* begin, const char* end) : begin_(begin), end_(end) {
  assert(begin <= end && "a text range");
}

TextWindow::TextWindow(int fd, size_t limit, size_t first_capacity)
    : complete_(false), fd_(fd), limit_(limit), first_capacity_(first_capacity) {
  assert(fd >= 0 && limit > 0 && first_capacity > 0 && "a stream and a limit");
}

bool TextWindow::refill(const char*& keep, std::string& error) {
  assert(!complete_ && keep >= begin_ && keep <= end_ && "refill keeps part of the window");
  // One byte before keep stays: a message at the end of the text looks at it.
  const char* from = keep == begin_ ? keep : keep - 1;
  const size_t context = static_cast<size_t>(keep - from);
  lines_before_ += static_cast<uint64_t>(std::count(begin_, from, '\n'));
  const size_t kept = static_cast<size_t>(end_ - from);
  if (kept == capacity_) {
    // The item being read fills the window: a larger one, up to the limit.
    if (capacity_ >= limit_) {
      const std::string limit = limit_ % (size_t{1} << 20) == 0
                                    ? std::to_string(limit_ >> 20) + " MiB"
                                    : std::to_string(limit_) + " bytes";
      error = "an item of the model runs over more than " + limit +
              " of text, the limit for a model that is not a regular file";
      return false;
    }
    const size_t capacity = std::min(limit_, std::max(first_capacity_, capacity_ * 2));
    std::unique_ptr<char[]> larger(new char[capacity]);
    if (kept) std::memcpy(larger.get(), from, kept);
    buffer_ = std::move(larger);
    capacity_ = capacity;
  } else {
    std::memmove(buffer_.get(), from, kept);
  }
  begin_ = buffer_.get();
  keep = begin_ + context;
  size_t held = kept;
  while (held < capacity_) {
    const ssize_t got = ::read(fd_, buffer_.get() + held, capacity_ - held);
    if (got == 0) {
      complete_ = true;
      break;
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      error = std::string("cannot read the model file: ") + std::strerror(errno);
      return false;
    }
    held += static_cast<size_t>(got);
  }
  end_ = begin_ + held;
  return true;
}
