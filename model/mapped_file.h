#pragma once

#include <cstddef>
#include <string>

// A whole file in memory, read-only: memory-mapped when it is a regular file, read into an
// owned buffer when it is a pipe (or empty). Devices, sockets and directories are refused.
// Move-only.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;

  // Opens path; on failure returns false and sets error to a short reason (no file name).
  bool open(const char* path, std::string& error);

  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void release();

  const char* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
  std::string buffer_;
};
