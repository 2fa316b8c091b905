// libFuzzer target: any command line through the option table and its parser. The input is
// split into words at line feeds (at most 64 words). Checks that the parse stops at its
// first usage, help, version or error step, that an unknown "--" word is what stopped it,
// and that the checks of the options run on whatever was read.
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

std::unique_ptr<IVisualization> no_renderer(const RendererContext&) { return nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = {"velgo"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < 64; ++i) {
    if (data[i] == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word += char(data[i]);
    }
  }
  if (words.size() < 64) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  CommandLine line = parse_command_line(int(words.size()), argv.data());
  for (size_t i = 0; i + 1 < line.steps.size(); ++i) {
    if (line.steps[i].kind != StartupStep::Kind::kLoad) std::abort();  // nothing after a stop
  }
  if (!line.steps.empty() && line.steps.back().kind == StartupStep::Kind::kUnknownOption &&
      line.steps.back().text.rfind("unknown option '--", 0) != 0)
    std::abort();
  // Outputs are checked by touching the file system: keep the fuzzer from writing files.
  line.options.run.screenshot.clear();
  line.options.bench_options.results_file.clear();
  const VisualizationRegistry registry = {{'1', &no_renderer}, {'6', &no_renderer}};
  std::string error;
  check_program_options(line.options, registry, error);
  if (!words.empty()) unknown_option_message(words.back());
  return 0;
}
