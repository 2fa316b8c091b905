// libFuzzer target for the model reader. Every input is read three ways: by the reader on
// one thread, by the reader split into one-byte stretches on three threads, and by the
// fscanf reader; any disagreement (verdict or a single bit of the model) aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/model_text_reader.h"
#include "tests/model/fscanf_reference_reader.h"
#include "tests/model/model_compare.h"

namespace {

// fscanf stores an integer beyond 32 bits truncated, where the reader refuses it; such
// inputs are compared between the reader's two ways only.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  TwoScaleMesh one, split;
  const bool one_loaded =
      read_model_text("input", text, text + size, 1, model_text::kDefaultMinChunkBytes, one);
  const bool split_loaded = read_model_text("input", text, text + size, 3, 1, split);
  if (one_loaded != split_loaded) disagree("one thread / split", "on the verdict");
  if (one_loaded) {
    const std::string d = model_difference(one, split);
    if (!d.empty()) disagree("one thread / split", d);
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
  if (one_loaded) {
    const std::string d = model_difference(one, reference);
    if (!d.empty()) disagree("fscanf / reader", d);
  }
  return 0;
}
