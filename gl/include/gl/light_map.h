#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "gl/texture_cube_map.h"
#include "model/vec3f.h"

// One texel of a light map face.
struct Rgba8 {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// Front material as GL reports it (r, g, b, a each).
struct MaterialState {
  std::array<float, 4> emission{};
  std::array<float, 4> ambient{};
  std::array<float, 4> diffuse{};
  std::array<float, 4> specular{};
  float shininess = 0.0f;
};

// One GL light: position in eye coordinates as GL stores it, colours, enable bit.
struct LightState {
  std::array<float, 4> position{};
  std::array<float, 4> ambient{};
  std::array<float, 4> diffuse{};
  std::array<float, 4> specular{};
  bool enabled = false;
};

// A cube map whose six faces hold the fixed-function lighting of the captured GL
// material and lights for the eye-space normal each texel stands for, viewer at infinity
// along +z. A lookup with an eye-space normal gives the lit colour. Only directional
// lights are supported; an enabled positional light is left out (with a warning).
class LightMap : public TextureCubeMap {
 public:
  static constexpr int kFaceSize = 256;
  static constexpr int kFaceCount = 6;
  static constexpr int kLightCount = 8;
  static constexpr int kTexelsPerFace = kFaceSize * kFaceSize;
  // The face targets in the order of the face images: +X, -X, +Y, -Y, +Z, -Z.
  static constexpr std::array<GLenum, kFaceCount> kFaceTargets = {
      GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB,
      GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB,
      GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB};

  // unit: the texture unit (GL_TEXTURE0_ARB ...); format: the pixel format of the face
  // images (GL_RGBA); err: where a light it leaves out is reported. Creates no GL object.
  LightMap(GLenum unit, GLenum format, std::FILE* err = stderr)
      : TextureCubeMap(unit), format_(format), err_(err) {}

  // Reads the front material, the light-model ambient and lights 0 to 7 from GL.
  void capture_lighting();
  // Replaces the captured state by hand (no GL involved).
  void set_lighting(const MaterialState& material,
                    const std::array<LightState, kLightCount>& lights,
                    const std::array<float, 4>& light_model_ambient);

  // capture_lighting, compute_faces into the shared scratch image, then upload: binds
  // this texture, fills the six 256 x 256 faces, sets linear filtering and edge clamping
  // and GL_REPLACE as texture environment. Leaves the texture bound on its unit.
  void build();

  // build, then shading by the map looked up with the eye-space normal: normal-map texture
  // coordinate generation (S, T, R) on the map's unit, as the light-map renderer's program
  // writes its coordinates. Remembers the unit's texture environment mode.
  void begin_normal_lookup();
  // Undoes begin_normal_lookup: generation and the cube map off, the mode as it was. Does
  // nothing when the lookup is off.
  void end_normal_lookup();

  // Lit colour for the unit direction n from the captured state: emission, ambient and
  // the diffuse and specular terms of every enabled directional light, each component
  // clamped to 0..1 and scaled by 255 with truncation. An enabled positional light adds
  // nothing and is reported on standard error once per light until the next build.
  virtual Rgba8 shade(const Vec3f& n);

  // Shades every texel into out (kFaceCount * kTexelsPerFace texels, face by face, row 0
  // first); no GL involved.
  void compute_faces(Rgba8* out);

  // The unit direction that texel (column, row) of face (0..5, order of kFaceTargets)
  // stands for: the direction GL's face selection maps to that texel's centre.
  static Vec3f texel_direction(int face, int row, int column);

  const MaterialState& material() const { return material_; }
  const std::array<LightState, kLightCount>& lights() const { return lights_; }
  const std::array<float, 4>& light_model_ambient() const { return light_model_ambient_; }

 private:
  MaterialState material_;
  std::array<LightState, kLightCount> lights_{};
  std::array<float, 4> light_model_ambient_{};
  GLenum format_;
  std::FILE* err_;
  uint32_t warned_lights_ = 0;  // bit i: the positional-light warning for light i is out
  bool normal_lookup_ = false;
  GLint saved_texture_env_mode_ = 0;  // the unit's mode before begin_normal_lookup
};
