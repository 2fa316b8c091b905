/*
 * Fine-scale vertex evaluation by texture fetches (renderer '3', option -vst).
 *
 * Inputs:
 *   gl_MultiTexCoord0.s, .t  first and end of the vertex's texel range in tex_coeffs
 *   tex_coeffs               one texel (cv, w_pt, w_du, w_dv) per coefficient, row by row
 *   tex_cvs                  one texel (x, y, z, 1) per control vertex, row by row
 *   *_w, *_h                 the textures' sizes in texels
 *
 * The vertex's displacement and tangents are not among the inputs, so the surface drawn
 * is the foot surface: the position is foot_pt and the normal foot_du x foot_dv (what the
 * full rule gives for displacement 0 and tangents (0, 1, 0), (0, 0, 1)). The vertex is lit
 * like the fixed pipeline lights the CPU renderer's vertices.
 */

uniform sampler2D tex_coeffs;
uniform float tex_coeffs_w;
uniform float tex_coeffs_h;
uniform sampler2D tex_cvs;
uniform float tex_cvs_w;
uniform float tex_cvs_h;

/* Texel number index of a texture filled row by row; the centre of the texel is sampled,
   so the nearest filter returns exactly that texel. The quotient index / w may round to
   the neighbouring row (index + 0.5 is not even a float above 2^23), so the row is
   corrected with the exact integer remainder. */
vec4 fetch_texel(sampler2D tex, float index, float w, float h)
{
  float row = floor(index / w);
  float column = index - row * w;
  if (column < 0.0) {
    row -= 1.0;
    column += w;
  } else if (column >= w) {
    row += 1.0;
    column -= w;
  }
  return texture2DLod(tex, vec2((column + 0.5) / w, (row + 0.5) / h), 0.0);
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
  float first = gl_MultiTexCoord0.s;
  float end = gl_MultiTexCoord0.t;

  vec3 foot_pt = vec3(0.0);
  vec3 foot_du = vec3(0.0);
  vec3 foot_dv = vec3(0.0);
  for (float k = first; k < end; k += 1.0) {
    vec4 coeff = fetch_texel(tex_coeffs, k, tex_coeffs_w, tex_coeffs_h);
    vec3 p = fetch_texel(tex_cvs, coeff.x, tex_cvs_w, tex_cvs_h).xyz;
    foot_pt += coeff.y * p;
    foot_du += coeff.z * p;
    foot_dv += coeff.w * p;
  }

  gl_Position = gl_ModelViewProjectionMatrix * vec4(foot_pt, 1.0);
  gl_FrontColor = fixed_pipeline_colour(gl_NormalMatrix * cross(foot_du, foot_dv));
}
