// libFuzzer target for the model reader. Every input is read four ways: whole on one
// thread, whole split into one-byte stretches on three threads, as a stream through a
// window of a few bytes at first, and by the fscanf reader; any disagreement (verdict,
// message, or a single bit of the model) aborts. The stream checks no count against the
// rest of the input, so a count that costs memory before its items are read shows there.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/model_text_reader.h"
#include "model/text_window.h"
#include "tests/model/fscanf_reference_reader.h"
#include "tests/model/model_compare.h"

namespace {

// fscanf stores an integer beyond 32 bits truncated, where the reader refuses it; such
// inputs are compared between the reader's own ways only.
bool has_wide_integer(const char* p, size_t size) {
  size_t run = 0;
  for (size_t i = 0; i < size; ++i) {
    run = (p[i] >= '0' && p[i] <= '9') ? run + 1 : 0;
    if (run >= 10) return true;
  }
  return false;
}

[[noreturn]] void disagree(const char* what, const std::string& detail) {
  std::fprintf(stderr, "readers disagree: %s %s\n", what, detail.c_str());
  std::abort();
}

void compare(const char* what, bool loaded, const TwoScaleMesh& mesh, bool expected_loaded,
             const TwoScaleMesh& expected) {
  if (loaded != expected_loaded) disagree(what, "on the verdict");
  if (loaded) {
    const std::string d = model_difference(mesh, expected);
    if (!d.empty()) disagree(what, d);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  TwoScaleMesh one, split, streamed;
  std::string one_message, split_message, streamed_message;
  TextWindow whole(text, text + size), whole_again(text, text + size);
  const bool one_loaded = read_model("input", whole, 1, 1 << 20, one, one_message);
  const bool split_loaded = read_model("input", whole_again, 3, 1, split, split_message);
  compare("one thread / split", split_loaded, split, one_loaded, one);
  if (split_message != one_message) disagree("one thread / split", "on the message");

  const int fd = memfd_create("fuzz_model", 0);
  if (fd < 0) std::abort();
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  lseek(fd, 0, SEEK_SET);
  TextWindow stream(fd, size_t{1} << 20, 1 + (size ? data[0] % 64 : 0));
  const bool streamed_loaded = read_model("input", stream, 1, 1, streamed, streamed_message);
  close(fd);
  compare("whole / stream", streamed_loaded, streamed, one_loaded, one);
  if (streamed_message != one_message &&
      one_message.find("more than the rest of the file") == std::string::npos) {
    disagree("whole / stream", "on the message: " + one_message + " | " + streamed_message);
  }

  if (size == 0 || has_wide_integer(text, size)) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!f) return 0;
  TwoScaleMesh reference;
  std::string reason;
  const bool reference_loaded =
      read_with_fscanf(f, static_cast<long long>(size), reference, reason);
  std::fclose(f);
  if (reference_loaded != one_loaded) disagree("fscanf / reader", "on the verdict: " + reason);
  compare("fscanf / reader", one_loaded, one, reference_loaded, reference);
  return 0;
}
