#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

// A directory for a test's own files, <temporary directory>/<prefix><process id>: created by
// the constructor, removed with everything in it by the destructor. Never copied.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& prefix)
      : root_(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
    std::filesystem::create_directories(root_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The path of the file name in the directory.
  std::string path(const std::string& name) const { return (root_ / name).string(); }

 private:
  std::filesystem::path root_;
};
