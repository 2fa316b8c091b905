#pragma once

#include <string>
#include <utility>
#include <vector>

// A command line for the functions that take (argc, argv): owns the words (argv[0]
// included) and a null-terminated argv pointing into them; never copied, as argv would
// then point into the original.
class ArgvList {
 public:
  explicit ArgvList(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
  }
  ArgvList(const ArgvList&) = delete;
  ArgvList& operator=(const ArgvList&) = delete;

  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return argv_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};
