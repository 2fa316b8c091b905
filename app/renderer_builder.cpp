#include "app/renderer_builder.h"

#include <GL/glew.h>

#include <cstdio>

#include "app/output_capture.h"

namespace {

std::string with_detail(std::string what, const std::string& line) {
  return line.empty() ? what : what + ": " + line;
}

}  // namespace

std::string gl_error_codes() {
  std::string codes;
  // A lost context can report errors forever; a bounded drain still empties a sane one.
  for (int i = 0; i < 64; ++i) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", unsigned(e));
    if (!codes.empty()) codes += ' ';
    codes += code;
  }
  return codes;
}

std::unique_ptr<IVisualization> build_renderer(const VisualizationRegistry& registry, char key,
                                               TwoScaleMesh* mesh, int argc, char** argv,
                                               std::string* reason) {
  auto fail = [&](std::string why) -> std::unique_ptr<IVisualization> {
    if (reason != nullptr) *reason = std::move(why);
    return nullptr;
  };
  const auto entry = registry.find(key);
  if (entry == registry.end())
    return fail(std::string("no renderer is registered under key ") + key);
  gl_error_codes();

  std::unique_ptr<IVisualization> renderer;
  OutputCapture capture;
  renderer = entry->second(mesh, argc, argv);
  if (!renderer) {
    const std::string line = failure_line(capture.stop());
    return fail(line.empty() ? "declined without a message (an option it needs may be missing)"
                             : "declined: " + line);
  }
  const bool ready = renderer->init();
  const OutputCapture::Captured printed = capture.stop();
  if (!ready) {
    renderer.reset();
    gl_error_codes();
    return fail(with_detail("init failed", failure_line(printed)));
  }
  const std::string errors = gl_error_codes();
  if (!errors.empty()) return fail("init left GL error " + errors);
  return renderer;
}
