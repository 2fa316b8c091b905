#include "gl/light_map.h"

#include <cassert>
#include <cmath>
#include <cstdio>

namespace {

// The face images of every light map are computed here: 1,572,864 bytes held for the
// whole run, so that building a map allocates nothing.
Rgba8 g_scratch_image[LightMap::kFaceCount * LightMap::kTexelsPerFace];

// Written so that a NaN becomes 0 rather than reaching the byte conversion.
float to_unit_range(float v) { return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); }

uint8_t to_byte(float v) { return static_cast<uint8_t>(to_unit_range(v) * 255.0f); }

}  // namespace

void LightMap::capture_lighting() {
  glGetMaterialfv(GL_FRONT, GL_EMISSION, material_.emission.data());
  glGetMaterialfv(GL_FRONT, GL_AMBIENT, material_.ambient.data());
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, material_.diffuse.data());
  glGetMaterialfv(GL_FRONT, GL_SPECULAR, material_.specular.data());
  glGetMaterialfv(GL_FRONT, GL_SHININESS, &material_.shininess);
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, light_model_ambient_.data());
  for (int i = 0; i < kLightCount; ++i) {
    const GLenum light = static_cast<GLenum>(GL_LIGHT0 + i);
    LightState& s = lights_[static_cast<size_t>(i)];
    glGetLightfv(light, GL_POSITION, s.position.data());
    glGetLightfv(light, GL_AMBIENT, s.ambient.data());
    glGetLightfv(light, GL_DIFFUSE, s.diffuse.data());
    glGetLightfv(light, GL_SPECULAR, s.specular.data());
    s.enabled = glIsEnabled(light) != GL_FALSE;
  }
}

void LightMap::set_lighting(const MaterialState& material,
                            const std::array<LightState, kLightCount>& lights,
                            const std::array<float, 4>& light_model_ambient) {
  material_ = material;
  lights_ = lights;
  light_model_ambient_ = light_model_ambient;
}

Rgba8 LightMap::shade(const Vec3f& n) {
  const MaterialState& m = material_;
  std::array<float, 4> sum{};
  std::array<float, 4> spec{};
  for (size_t c = 0; c < 4; ++c) sum[c] = m.emission[c] + m.ambient[c] * light_model_ambient_[c];
  for (int i = 0; i < kLightCount; ++i) {
    const LightState& light = lights_[static_cast<size_t>(i)];
    if (!light.enabled) continue;
    if (light.position[3] != 0.0f) {
      // Once per light and build: the test runs for each of the 393,216 texels.
      if ((warned_lights_ & (1u << i)) == 0) {
        warned_lights_ |= 1u << i;
        std::fprintf(err_, "LightMap: light %d is not a directional light source!\n", i);
      }
      continue;
    }
    Vec3f l{light.position[0], light.position[1], light.position[2]};
    const float l_len = std::sqrt(dot(l, l));
    // A zero direction gives no diffuse or specular term, only the ambient one.
    const bool has_direction = l_len > 0.0f;
    if (has_direction) l = (1.0f / l_len) * l;
    Vec3f h = l + Vec3f{0.0f, 0.0f, 1.0f};
    const float h_len = std::sqrt(dot(h, h));
    if (h_len > 0.0f) h = (1.0f / h_len) * h;
    for (size_t c = 0; c < 4; ++c) sum[c] += light.ambient[c] * m.ambient[c];
    const float d = dot(n, l);
    if (!has_direction || d <= 0.0f) continue;
    for (size_t c = 0; c < 4; ++c) sum[c] += m.diffuse[c] * (light.diffuse[c] * d);
    const float hv = dot(n, h);
    if (hv <= 0.0f) continue;
    const float power = std::pow(hv, m.shininess);
    for (size_t c = 0; c < 4; ++c) spec[c] += m.specular[c] * (light.specular[c] * power);
  }
  for (size_t c = 0; c < 4; ++c) sum[c] += spec[c];
  return Rgba8{to_byte(sum[0]), to_byte(sum[1]), to_byte(sum[2]), to_byte(sum[3])};
}

Vec3f LightMap::texel_direction(int face, int row, int column) {
  assert(face >= 0 && face < kFaceCount && row >= 0 && row < kFaceSize && column >= 0 &&
         column < kFaceSize && "texel outside the cube map");
  const float s = static_cast<float>(2 * column + 1) / kFaceSize - 1.0f;
  const float t = static_cast<float>(2 * row + 1) / kFaceSize - 1.0f;
  Vec3f d;
  switch (face) {
    case 0:
      d = {1.0f, -t, -s};
      break;
    case 1:
      d = {-1.0f, -t, s};
      break;
    case 2:
      d = {s, 1.0f, t};
      break;
    case 3:
      d = {s, -1.0f, -t};
      break;
    case 4:
      d = {s, -t, 1.0f};
      break;
    default:
      d = {-s, -t, -1.0f};
      break;
  }
  return (1.0f / std::sqrt(1.0f + s * s + t * t)) * d;
}

void LightMap::compute_faces(Rgba8* out) {
  assert(out != nullptr && "compute_faces needs room for six faces");
  warned_lights_ = 0;
  for (int r = 0; r < kFaceSize; ++r) {
    for (int c = 0; c < kFaceSize; ++c) {
      for (int f = 0; f < kFaceCount; ++f) {
        out[f * kTexelsPerFace + r * kFaceSize + c] = shade(texel_direction(f, r, c));
      }
    }
  }
}

void LightMap::build() {
  assert((format_ == GL_RGBA || format_ == GL_BGRA) && "the face images hold four bytes per texel");
  capture_lighting();
  compute_faces(g_scratch_image);
  bind();
  for (int f = 0; f < kFaceCount; ++f) {
    glTexImage2D(kFaceTargets[static_cast<size_t>(f)], 0, static_cast<GLint>(format_), kFaceSize,
                 kFaceSize, 0, format_, GL_UNSIGNED_BYTE, g_scratch_image + f * kTexelsPerFace);
  }
  set_parameter(GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  set_parameter(GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  set_parameter(GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  set_parameter(GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  set_parameter(GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void LightMap::begin_normal_lookup() {
  select_unit();
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &saved_texture_env_mode_);
  build();
  enable();
  // GL_NORMAL_MAP_ARB generates the eye-space normal, normalised as GL_NORMALIZE asks.
  for (GLenum coord : {GL_S, GL_T, GL_R}) glTexGeni(coord, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP_ARB);
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
  glEnable(GL_TEXTURE_GEN_R);
  normal_lookup_ = true;
}

void LightMap::end_normal_lookup() {
  if (!normal_lookup_) return;
  normal_lookup_ = false;
  select_unit();
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);
  disable();
  if (saved_texture_env_mode_ != 0)
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, saved_texture_env_mode_);
}
