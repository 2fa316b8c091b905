#include "harness/static_mesh_drawing.h"

#include <vector>

#include "harness/cpu_reference_renderer.h"
#include "model/two_scale_mesh.h"

namespace {

// The lighting of the shipped GLSL renderers' shaders, applied to a vertex that is already
// evaluated.
constexpr const char* kShaderLightsSource = R"(#version 110
vec4 fixed_pipeline_colour(vec3 normal)
{
  float len2 = dot(normal, normal);
  vec3 n = len2 > 0.0 ? normal * inversesqrt(len2) : vec3(0.0);
  vec3 l = normalize(gl_LightSource[0].position.xyz);
  vec4 colour = gl_FrontMaterial.emission + gl_Color * gl_LightModel.ambient +
                gl_Color * gl_LightSource[0].ambient;
  float n_dot_l = dot(n, l);
  if (n_dot_l > 0.0) {
    colour += n_dot_l * gl_Color * gl_LightSource[0].diffuse;
    vec3 h = normalize(l + vec3(0.0, 0.0, 1.0));
    float n_dot_h = max(dot(n, h), 0.0);
    colour += pow(n_dot_h, gl_FrontMaterial.shininess) * gl_FrontMaterial.specular *
              gl_LightSource[0].specular;
  }
  return vec4(clamp(colour.rgb, 0.0, 1.0), gl_Color.a);
}

void main()
{
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
  gl_FrontColor = fixed_pipeline_colour(gl_NormalMatrix * gl_Normal);
}
)";

ValidationReference evaluation_of(const Ceiling& ceiling) {
  ValidationReference reference;
  if (ceiling.foot_surface) reference.surface = ValidationReference::Surface::kFootSurface;
  return reference;
}

}  // namespace

StaticMeshDrawing::StaticMeshDrawing(const TwoScaleMesh& mesh, const Ceiling& ceiling)
    : mesh_(mesh), ceiling_(ceiling), light_map_(GL_TEXTURE0_ARB, GL_RGBA) {}

StaticMeshDrawing::~StaticMeshDrawing() { restore_state(); }

InitOutcome StaticMeshDrawing::init() {
  std::vector<float> vertices;
  std::vector<uint8_t> ill_conditioned;
  CpuReferenceRenderer(&mesh_, evaluation_of(ceiling_)).evaluate(&vertices, &ill_conditioned);
  buffer_.create(mesh_, GL_STATIC_DRAW_ARB, vertices.empty() ? nullptr : vertices.data());

  switch (ceiling_.shading) {
    case Ceiling::Shading::kFixedLights:
      break;
    case Ceiling::Shading::kShaderLights:
      if (std::string why;
          !program_.build("ceiling shader", {{GL_VERTEX_SHADER, kShaderLightsSource}}, {}, &why))
        return InitOutcome::failed(why);
      glUseProgram(program_.id());
      break;
    case Ceiling::Shading::kLightMap:
      light_map_.begin_normal_lookup();
      glDisable(GL_LIGHTING);
      break;
  }
  state_set_ = true;
  return InitOutcome::success();
}

void StaticMeshDrawing::restore_state() {
  if (!state_set_) return;
  state_set_ = false;
  switch (ceiling_.shading) {
    case Ceiling::Shading::kFixedLights:
      break;
    case Ceiling::Shading::kShaderLights:
      glUseProgram(0);
      break;
    case Ceiling::Shading::kLightMap:
      light_map_.end_normal_lookup();
      glEnable(GL_LIGHTING);
      break;
  }
}

void StaticMeshDrawing::render(int polygon_mode) { buffer_.draw(polygon_mode); }
