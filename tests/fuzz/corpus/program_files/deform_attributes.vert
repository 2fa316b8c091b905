/*
 * Fine-scale vertex evaluation from per-vertex attributes (renderer '2', option -vsa).
 *
 * The renderer puts a generated prologue in front of this text: the uniforms cv<i>, the
 * attributes cv_coeff<i> and calc_foot_frame_dynamic, which adds the terms of the modified
 * control vertices to a foot frame. This file therefore has no #version line (GLSL 1.10).
 *
 * Inputs:
 *   gl_Vertex          = (tangent_u, displacement)
 *   gl_MultiTexCoord0  = (prec_foot_pt, tangent_v[0])
 *   gl_MultiTexCoord1  = (prec_foot_du, tangent_v[1])
 *   gl_MultiTexCoord2  = (prec_foot_dv, tangent_v[2])
 *
 * The vertex is lit like the fixed pipeline lights the CPU renderer's vertices: light 0,
 * the front material, colour material for ambient and diffuse from the current colour.
 */

/* Unit normal of the foot frame; a frame without one (parallel or zero foot_du and
   foot_dv) gets the zero vector, as on the CPU. */
vec3 frame_unit_normal(vec3 foot_du, vec3 foot_dv)
{
  vec3 c = cross(foot_du, foot_dv);
  float len2 = dot(c, c);
  return len2 > 0.0 ? c * inversesqrt(len2) : vec3(0.0);
}

/* One directional light with colour material, as the fixed pipeline computes it per
   vertex (no local viewer, one-sided lighting). normal is in eye space, not normalised. */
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
  vec3 foot_pt = gl_MultiTexCoord0.xyz;
  vec3 foot_du = gl_MultiTexCoord1.xyz;
  vec3 foot_dv = gl_MultiTexCoord2.xyz;
  calc_foot_frame_dynamic(foot_pt, foot_du, foot_dv);

  vec3 tangent_u = gl_Vertex.xyz;
  float displacement = gl_Vertex.w;
  vec3 tangent_v = vec3(gl_MultiTexCoord0.w, gl_MultiTexCoord1.w, gl_MultiTexCoord2.w);

  vec3 n = frame_unit_normal(foot_du, foot_dv);
  vec3 position = foot_pt + displacement * n;
  vec3 t = tangent_u.x * n + tangent_u.y * foot_du + tangent_u.z * foot_dv;
  vec3 u = tangent_v.x * n + tangent_v.y * foot_du + tangent_v.z * foot_dv;
  vec3 normal = cross(t, u);

  gl_Position = gl_ModelViewProjectionMatrix * vec4(position, 1.0);
  gl_FrontColor = fixed_pipeline_colour(gl_NormalMatrix * normal);
}
