// Writes the ARB vertex programs of the '6' renderer, vp_deform<k>.h for k = 0 .. limit,
// all from the one template below. A file whose content is already right is left alone,
// so that rebuilding does not touch the programs.
//
// Usage: velgo_make_arb_programs <output directory> <limit>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace {

// The template: lines between the "@per_cv" markers are repeated once per animated
// control vertex with @i replaced by its number and @a by its attribute (4 + i); @k is
// the number of animated control vertices.
constexpr const char* kTemplate = R"(!!ARBvp1.0
# Two-scale fine vertex deformation with @k animated control vertices.
# vertex.attrib[0]      = (tangent_u[0], tangent_u[1], tangent_u[2], displacement)
# vertex.attrib[1]      = (static foot_pt, tangent_v[0])
# vertex.attrib[2]      = (static foot_du, tangent_v[1])
# vertex.attrib[3]      = (static foot_dv, tangent_v[2])
# vertex.attrib[4 + i]  = (w_pt, w_du, w_dv, 0) of animated control vertex i
# program.env[i]        = (x, y, z, 0) current position of animated control vertex i
# Writes the clip-space position and the unit eye-space normal into texture set 0 (w 1),
# where the light map turns it into the lit colour.
PARAM mvp[4] = { state.matrix.mvp };
PARAM mv_invtrans[4] = { state.matrix.modelview.invtrans };
PARAM consts = { 1.0, 1.0e-30, 0.0, 0.0 };
ATTRIB tangent_u_disp = vertex.attrib[0];
ATTRIB foot_pt_tv0 = vertex.attrib[1];
ATTRIB foot_du_tv1 = vertex.attrib[2];
ATTRIB foot_dv_tv2 = vertex.attrib[3];
TEMP pt, du, dv, n, t, u, nrm, eye, pos, len;
MOV pt, foot_pt_tv0;
MOV du, foot_du_tv1;
MOV dv, foot_dv_tv2;
@per_cv
# animated control vertex @i
MAD pt.xyz, vertex.attrib[@a].x, program.env[@i], pt;
MAD du.xyz, vertex.attrib[@a].y, program.env[@i], du;
MAD dv.xyz, vertex.attrib[@a].z, program.env[@i], dv;
@per_cv
# unit normal of the frame; a frame without one gets (0, 0, 0), as on the CPU
XPD n, du, dv;
DP3 len.x, n, n;
MAX len.x, len.x, consts.y;
RSQ len.x, len.x;
MUL n.xyz, n, len.x;
# displaced position
MAD pos.xyz, tangent_u_disp.w, n, pt;
MOV pos.w, consts.x;
# tangents on (n, foot_du, foot_dv) and the shading normal T x U
MUL t.xyz, tangent_u_disp.x, n;
MAD t.xyz, tangent_u_disp.y, du, t;
MAD t.xyz, tangent_u_disp.z, dv, t;
MUL u.xyz, foot_pt_tv0.w, n;
MAD u.xyz, foot_du_tv1.w, du, u;
MAD u.xyz, foot_dv_tv2.w, dv, u;
XPD nrm, t, u;
DP4 result.position.x, mvp[0], pos;
DP4 result.position.y, mvp[1], pos;
DP4 result.position.z, mvp[2], pos;
DP4 result.position.w, mvp[3], pos;
# eye-space normal, normalised so that it interpolates like a unit normal
DP3 eye.x, mv_invtrans[0], nrm;
DP3 eye.y, mv_invtrans[1], nrm;
DP3 eye.z, mv_invtrans[2], nrm;
DP3 len.x, eye, eye;
MAX len.x, len.x, consts.y;
RSQ len.x, len.x;
MUL result.texcoord[0].xyz, eye, len.x;
MOV result.texcoord[0].w, consts.x;
END
)";

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) {
    s.replace(p, from.size(), to);
  }
}

std::string program_text(int k) {
  const std::string marker = "@per_cv\n";
  std::string text = kTemplate;
  const size_t open = text.find(marker);
  const size_t close = text.find(marker, open + marker.size());
  const std::string block = text.substr(open + marker.size(), close - open - marker.size());
  std::string repeated;
  for (int i = 0; i < k; ++i) {
    std::string b = block;
    replace_all(b, "@i", std::to_string(i));
    replace_all(b, "@a", std::to_string(4 + i));
    repeated += b;
  }
  text.replace(open, close + marker.size() - open, repeated);
  replace_all(text, "@k", std::to_string(k));
  return text;
}

bool write_if_changed(const std::filesystem::path& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream old;
      old << in.rdbuf();
      if (old.str() == text) return true;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "velgo_make_arb_programs: cannot write %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: velgo_make_arb_programs <output directory> <limit>\n");
    return 2;
  }
  int limit = -1;
  const char* arg = argv[2];
  const auto [end, ec] = std::from_chars(arg, arg + std::strlen(arg), limit);
  if (ec != std::errc() || *end != '\0' || limit < 0 || limit > 256) {
    std::fprintf(stderr,
                 "velgo_make_arb_programs: the limit must be a number from 0 to 256, not '%s'\n",
                 arg);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code fs_error;
  std::filesystem::create_directories(dir, fs_error);
  if (fs_error) {
    std::fprintf(stderr, "velgo_make_arb_programs: cannot create %s: %s\n", dir.c_str(),
                 fs_error.message().c_str());
    return 1;
  }
  for (int k = 0; k <= limit; ++k) {
    if (!write_if_changed(dir / ("vp_deform" + std::to_string(k) + ".h"), program_text(k)))
      return 1;
  }
  return 0;
}
