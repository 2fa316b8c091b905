// The light map's shading and texel directions, computed without a GL context.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gl/light_map.h"

namespace {

using Lights = std::array<LightState, LightMap::kLightCount>;

// Supplies the material that the test against the real GL expects build to capture, with the same
// colour as ambient and diffuse, so the shading can be checked here without a context.
MaterialState plain_material() {
  MaterialState m;
  m.emission = {0.1f, 0.1f, 0.1f, 1.0f};
  m.ambient = {0.8f, 0.6f, 0.0f, 1.0f};
  m.diffuse = {0.8f, 0.6f, 0.0f, 1.0f};
  m.specular = {0.5f, 0.5f, 0.5f, 1.0f};
  m.shininess = 128.0f;
  return m;
}

// Makes an enabled light whose position has w = 0, so x, y, z are a direction and not a place. The
// direction is stored at the length given, which leaves normalising to the code under test. The
// ambient term stays at its default.
LightState directional(Vec3f dir, std::array<float, 4> diffuse,
                       std::array<float, 4> specular = {}) {
  LightState l;
  l.position = {dir.x, dir.y, dir.z, 0.0f};
  l.diffuse = diffuse;
  l.specular = specular;
  l.enabled = true;
  return l;
}

// v must not be zero, as its length is the divisor.
Vec3f normalised(Vec3f v) { return (1.0f / std::sqrt(dot(v, v))) * v; }

// Truncates and does not round, so 0.5 gives 127 from 127.5. It does not clamp: v has to lie in 0
// to 1.
uint8_t byte_of(float v) { return static_cast<uint8_t>(v * 255.0f); }

TEST(LightMapShade, NoLightGivesEmissionPlusAmbientOnEveryFace) {
  LightMap map(GL_TEXTURE0_ARB, GL_RGBA);
  Lights lights{};
  lights[0] = directional({0, 1, 1}, {1, 1, 1, 1});
  lights[0].enabled = false;  // present but off: contributes nothing
  map.set_lighting(plain_material(), lights, {0.2f, 0.2f, 0.2f, 1.0f});
  // 0.1 + 0.8 * 0.2 = 0.26, 0.1 + 0.6 * 0.2 = 0.22, 0.1 + 0 = 0.1, alpha 1 + 1 clamped.
  const Rgba8 expected{byte_of(0.1f + 0.8f * 0.2f), byte_of(0.1f + 0.6f * 0.2f), byte_of(0.1f),
                       255};
  // compute_faces fills the faces one after another in this array, so it must hold kFaceCount
  // times kTexelsPerFace texels.
  std::vector<Rgba8> faces(LightMap::kFaceCount * LightMap::kTexelsPerFace);
  map.compute_faces(faces.data());
  size_t differing = 0;
  // Differences are counted rather than checked texel by texel, so a fault gives one failure and
  // not hundreds of thousands. The expected texel is 66, 56, 25, 255, since 0.26, 0.22 and 0.1
  // times 255 are cut down to whole numbers.
  for (const Rgba8& t : faces) differing += t == expected ? 0 : 1;
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(faces.front(), expected);
}

TEST(LightMapShade, CasesAgainstWorkedValues) {
  // One material, one set of lights and one unit normal n per case, with the texel worked out by
  // hand from them.
  struct Case {
    const char* what;
    MaterialState material;
    Lights lights;
    std::array<float, 4> model_ambient;
    Vec3f n;
    Rgba8 expected;
  };
  MaterialState black{};
  MaterialState clamp_material{};
  clamp_material.emission = {1.0f, 0.5f, -0.25f, 1.5f};  // exactly 1, half, negative, above 1
  MaterialState diffuse_only{};
  diffuse_only.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
  MaterialState spec0 = black;
  spec0.specular = {1.0f, 1.0f, 1.0f, 1.0f};
  spec0.shininess = 0.0f;
  // Shares its normal (0, 1, -0.9) with the shininess 0 case. The half vector between the light on
  // +y and a viewer on +z is (0, 1, 1) normalised, so h is about 0.05: to the power 0 that is 1,
  // to the power 128 practically 0.
  MaterialState spec_sharp = spec0;
  spec_sharp.shininess = 128.0f;
  MaterialState spec_sharp_bright = spec_sharp;  // 2 x h^128 clamps to 1 close to H
  // Rounding may leave h just under 1 and h^128 would then truncate to 254; doubling the specular
  // makes the result clamp to 255.
  spec_sharp_bright.specular = {2.0f, 2.0f, 2.0f, 2.0f};

  Lights none{};
  Lights up{};
  // The direction has length 2 on purpose: if shade did not normalise it, the diffuse terms would
  // come out twice as large.
  up[0] = directional({0, 2, 0}, {0.5f, 0.25f, 1.0f, 0.0f}, {1, 1, 1, 1});
  Lights up_with_ambient = up;
  up_with_ambient[0].ambient = {0.5f, 0.5f, 0.5f, 0.0f};
  MaterialState ambient_material{};
  ambient_material.ambient = {0.4f, 0.2f, 0.0f, 0.0f};
  Lights two{};
  // Lights 3 and 7 have disabled lights before and between them, so a loop that stopped at the
  // first disabled light would miss both.
  two[3] = directional({1, 0, 0}, {0.25f, 0, 0, 0});
  two[7] = directional({0, 0, 1}, {0, 0.5f, 0, 0});

  // The cosine between normalised (0, 1, 1) and the y axis. With it the diffuse case gives 0.5,
  // 0.25 and 1 times 0.7071, which are the bytes 90, 45 and 180.
  const float c45 = std::sqrt(0.5f);
  const std::vector<Case> cases = {
      {"clamp: 1.0 gives 255, 0.5 gives 127, negative 0, above 1 gives 255",
       clamp_material,
       none,
       {},
       {0, 0, 1},
       {255, 127, 0, 255}},
      {"diffuse scales with n.L; L is normalised",
       diffuse_only,
       up,
       {},
       normalised({0, 1, 1}),
       {byte_of(0.5f * c45), byte_of(0.25f * c45), byte_of(c45), 0}},
      {"facing away from the light: no diffuse, no specular",
       diffuse_only,
       up,
       {},
       {0, -1, 0},
       {0, 0, 0, 0}},
      {"facing away keeps the light's ambient term",
       ambient_material,
       up_with_ambient,
       {},
       {0, -1, 0},
       {byte_of(0.2f), byte_of(0.1f), 0, 0}},
      {"grazing (n.L = 0) counts as facing away", diffuse_only, up, {}, {1, 0, 0}, {0, 0, 0, 0}},
      {"shininess 0: full specular wherever h > 0",
       spec0,
       up,
       {},
       normalised({0, 1, -0.9f}),
       {255, 255, 255, 255}},
      {"shininess 128 off the half vector: almost no specular",
       spec_sharp,
       up,
       {},
       normalised({0, 1, -0.9f}),
       {0, 0, 0, 0}},
      {"shininess 128 along the half vector: full specular",
       spec_sharp_bright,
       up,
       {},
       normalised({0, 1, 1}),
       {255, 255, 255, 255}},
      {"lights 3 and 7 both count",
       diffuse_only,
       two,
       {},
       normalised({1, 0, 1}),
       {byte_of(0.25f * c45), byte_of(0.5f * c45), 0, 0}},
      {"light-model ambient times material ambient",
       ambient_material,
       none,
       {0.5f, 1.0f, 1.0f, 1.0f},
       {0, 0, 1},
       {byte_of(0.2f), byte_of(0.2f), 0, 0}},
  };
  for (const Case& c : cases) {
    LightMap map(GL_TEXTURE0_ARB, GL_RGBA);
    map.set_lighting(c.material, c.lights, c.model_ambient);
    const Rgba8 got = map.shade(c.n);
    EXPECT_EQ(got.r, c.expected.r) << c.what;
    EXPECT_EQ(got.g, c.expected.g) << c.what;
    EXPECT_EQ(got.b, c.expected.b) << c.what;
    EXPECT_EQ(got.a, c.expected.a) << c.what;
  }
}

// Checks that a light with w other than 0 adds nothing to a texel, not even its ambient term, and
// that it is named once per compute_faces call, not once per texel.
TEST(LightMapShade, PositionalLightIsLeftOutAndReportedOncePerBuild) {
  LightMap map(GL_TEXTURE0_ARB, GL_RGBA);
  MaterialState m{};
  m.diffuse = {1, 1, 1, 1};
  m.ambient = {1, 1, 1, 1};
  Lights lights{};
  lights[2] = directional({0, 0, 1}, {1, 1, 1, 1});
  lights[2].position[3] = 1.0f;  // positional
  lights[2].ambient = {1, 1, 1, 1};
  // A copy of light 2 after its w was set, so light 5 is positional as well and the report has to
  // list two lights in order.
  lights[5] = lights[2];
  lights[6] = directional({0, 0, 1}, {0.5f, 0.5f, 0.5f, 0.5f});
  map.set_lighting(m, lights, {});
  std::vector<Rgba8> faces(LightMap::kFaceCount * LightMap::kTexelsPerFace);

  // The second round shows that the report comes again with the next build and is not silenced
  // after the first.
  for (int build = 0; build < 2; ++build) {
    testing::internal::CaptureStderr();
    map.compute_faces(faces.data());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "LightMap: light 2 is not a directional light source!\n"
              "LightMap: light 5 is not a directional light source!\n")
        << "build " << build;
  }
  // Only light 6 lights the +Z face's centre: not even the positional lights' ambient.
  const Rgba8 centre = faces[4 * LightMap::kTexelsPerFace + 128 * 256 + 128];
  // Texel (128, 128) lies half a texel off the +Z axis, so n.L is almost 1 and light 6 gives 0.5 x
  // 255, about 127. The ambient of either positional light would push it to 255.
  EXPECT_NEAR(centre.r, 127, 1);
  EXPECT_NEAR(centre.a, 127, 1);
}

TEST(LightMapTexels, CornerTexelDirections) {
  struct Case {
    int face, row, column;
    Vec3f direction;  // before normalising
  };
  // Directions go through texel centres: the first of 256 texels across -1 to 1 has its centre at
  // -1 + 1/256 = -255/256.
  const float e = 255.0f / 256.0f;
  // The signs follow the GL's cube map layout: on +X, columns run towards -z and rows towards -y,
  // so the first texel has both y and z positive.
  const std::vector<Case> cases = {
      {0, 0, 0, {1, e, e}},       // +X, column 0, row 0
      {4, 255, 255, {e, -e, 1}},  // +Z, column 255, row 255
      {1, 0, 0, {-1, e, -e}},     // -X
      {2, 0, 255, {e, 1, -e}},    // +Y
      {3, 255, 0, {-e, -1, -e}},  // -Y
      {5, 0, 0, {e, e, -1}},      // -Z
  };
  for (const Case& c : cases) {
    const Vec3f got = LightMap::texel_direction(c.face, c.row, c.column);
    const Vec3f want = normalised(c.direction);
    EXPECT_NEAR(got.x, want.x, 1e-6f) << "face " << c.face;
    EXPECT_NEAR(got.y, want.y, 1e-6f) << "face " << c.face;
    EXPECT_NEAR(got.z, want.z, 1e-6f) << "face " << c.face;
    EXPECT_NEAR(dot(got, got), 1.0f, 1e-6f);
  }
}

// Each direction must have its face's own axis as its largest component, or the GL would look it
// up on another face. Steps of 17 reach both the first and the last row.
TEST(LightMapTexels, EachFaceCoversItsMajorAxis) {
  // In the order of the face index, which makes face 4 the +Z face, as in the tests above.
  const Vec3f axes[LightMap::kFaceCount] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                            {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
  for (int f = 0; f < LightMap::kFaceCount; ++f) {
    for (int r = 0; r < LightMap::kFaceSize; r += 17) {
      for (int c = 0; c < LightMap::kFaceSize; c += 13) {
        const Vec3f d = LightMap::texel_direction(f, r, c);
        // The dot product keeps the sign, so a direction pointing to the opposite face gives a
        // negative value and fails.
        const float major = dot(d, axes[f]);
        EXPECT_GE(major, std::fabs(d.x) - 1e-6f);
        EXPECT_GE(major, std::fabs(d.y) - 1e-6f);
        EXPECT_GE(major, std::fabs(d.z) - 1e-6f);
      }
    }
  }
}

}  // namespace
