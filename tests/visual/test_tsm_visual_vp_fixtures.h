#pragma once

// Shared by the GLSL renderer tests: small models, shader files, and checks that a
// renderer leaves no GL object and no GL state behind.

#include <GL/glew.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "model/two_scale_mesh.h"
#include "tools/model_generator.h"

namespace glsl_test {

inline std::string shipped_shader(const char* name) {
  return std::string(VELGO_SHADER_DIR) + "/" + name;
}
inline const std::string kAttributeShader = shipped_shader("deform_attributes.vert");
inline const std::string kTextureShader = shipped_shader("deform_textures.vert");

// A shader text in a temporary file, removed when the object goes.
class TempShader {
 public:
  explicit TempShader(const std::string& text) {
    static int next = 0;
    path_ = (std::filesystem::temp_directory_path() /
             ("velgo_glsl_visual_" + std::to_string(::getpid()) + "_" + std::to_string(next++) +
              ".vert"))
                .string();
    std::ofstream(path_) << text;
  }
  ~TempShader() { std::filesystem::remove(path_); }
  TempShader(const TempShader&) = delete;
  TempShader& operator=(const TempShader&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A torus of cv_u x cv_v control vertices and fine_u x fine_v fine vertices, 16
// coefficients each, with its box computed (the animators size their steps from it).
inline TwoScaleMesh torus(double amplitude, uint32_t cv_u = 16, uint32_t cv_v = 8,
                          uint32_t fine_u = 128, uint32_t fine_v = 64) {
  SurfaceOptions options;
  options.cv_u = cv_u;
  options.cv_v = cv_v;
  options.fine_u = fine_u;
  options.fine_v = fine_v;
  options.amplitude = amplitude;
  options.waves_u = 8;
  options.waves_v = 4;
  TwoScaleMesh mesh = build_mesh(TorusModel(options));
  mesh.bbox.compute(mesh.control_vertices.data(),
                    mesh.control_vertices.data() + mesh.control_vertices.size());
  return mesh;
}

// The names of every live buffer, texture, shader and program below a bound that the
// tests never reach; equal censuses before and after a renderer mean it leaked nothing.
struct GlNames {
  std::set<GLuint> buffers, textures, shaders, programs;
  friend bool operator==(const GlNames&, const GlNames&) = default;
};

inline GlNames live_gl_names() {
  constexpr GLuint kBound = 8192;
  GlNames names;
  for (GLuint i = 1; i < kBound; ++i) {
    if (glIsBuffer(i)) names.buffers.insert(i);
    if (glIsTexture(i)) names.textures.insert(i);
    if (glIsShader(i)) names.shaders.insert(i);
    if (glIsProgram(i)) names.programs.insert(i);
  }
  return names;
}

// Describes every piece of program, array or texture state that differs from what the
// fixed state sets up; empty when nothing is left behind.
inline std::string leftover_gl_state() {
  std::string left;
  auto check = [&](bool bad, const std::string& what) {
    if (bad) left += what + "; ";
  };
  GLint value = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &value);
  check(value != 0, "a program is current");
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
  check(value != 0, "an array buffer is bound");
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &value);
  check(value != 0, "an element buffer is bound");
  check(glIsEnabled(GL_VERTEX_ARRAY), "the vertex array is enabled");
  check(glIsEnabled(GL_NORMAL_ARRAY), "the normal array is enabled");
  glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &value);
  check(value != GL_TEXTURE0, "the client texture unit is not 0");
  glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
  check(value != GL_TEXTURE0, "the active texture unit is not 0");
  GLint client_unit = 0;
  glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &client_unit);
  GLint active_unit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active_unit);
  for (int u = 0; u < 4; ++u) {
    glClientActiveTexture(GL_TEXTURE0 + u);
    check(glIsEnabled(GL_TEXTURE_COORD_ARRAY),
          "texture coordinate array " + std::to_string(u) + " is enabled");
    glActiveTexture(GL_TEXTURE0 + u);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    check(value != 0, "a 2D texture is bound on unit " + std::to_string(u));
  }
  glClientActiveTexture(static_cast<GLenum>(client_unit));
  glActiveTexture(static_cast<GLenum>(active_unit));
  GLint attribs = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attribs);
  for (GLint i = 0; i < attribs; ++i) {
    glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    check(value != 0, "vertex attribute array " + std::to_string(i) + " is enabled");
  }
  return left;
}

}  // namespace glsl_test
