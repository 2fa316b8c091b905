// libFuzzer target: any bytes as an ARB program file and as a GLSL shader file, read the way
// the renderers read them, without a GL context. Checks the contracts: a text with a NUL
// byte is refused by both, any other text is taken whole (every line kept, one line feed
// added by the ARB reader; " \n" line ends from the GLSL reader), and the generated prologue
// goes in front of it.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gl/program_base.h"
#include "gl/vertex_program_glsl.h"
#include "visual/tsm_visual_vp.h"

namespace {

const std::string& scratch_file() {
  static const std::string path = "/tmp/velgo_fuzz_program_" + std::to_string(::getpid()) + ".txt";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::FILE* f = std::fopen(scratch_file().c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const bool has_nul = bytes.find('\0') != std::string::npos;
  // The readers report refusals on the console; the fuzzer's log does not need them.
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;

  std::string text;
  const bool read = ProgramBase::read_program_text(scratch_file().c_str(), &text);
  if (read == has_nul) std::abort();
  if (read && text != bytes + "\n") std::abort();

  VertexProgramGLSL shader;
  const bool loaded = shader.load_source(scratch_file().c_str());
  if (loaded == has_nul) std::abort();
  if (loaded) {
    const size_t line_feeds = std::count(bytes.begin(), bytes.end(), '\n');
    if (shader.source().size() != bytes.size() + line_feeds + 2) std::abort();
    const int k = int(size % 13);
    shader.prepend_lines(TSMVisualVP::prologue_lines(k));
    if (shader.source().find("calc_foot_frame_dynamic") == std::string::npos) std::abort();
  }
  return 0;
}
