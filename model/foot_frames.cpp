#include <cassert>
#include <cstdint>
#include <vector>

#include "model/two_scale_mesh.h"

int TwoScaleMesh::precompute_foot_frames(Vec3f* prec_foot_pt, Vec3f* prec_foot_du,
                                         Vec3f* prec_foot_dv,
                                         std::vector<std::vector<Vec3f>>& cv_coeff) const {
  const uint32_t n_cv = control_vertex_count();
  const size_t n_fsv = fine_vertices.size();
  assert((n_fsv == 0 || (prec_foot_pt && prec_foot_du && prec_foot_dv)) &&
         "the three static arrays hold one entry per fine vertex");

  // A byte per control vertex: the inner loop tests it once per coefficient.
  std::vector<uint8_t> is_modified(n_cv, 0);
  cv_coeff.resize(n_cv);
  int n_modified = 0;
  for (uint32_t i = 0; i < n_cv; ++i) {
    if (i < modified.size() && modified[i]) {
      is_modified[i] = 1;
      cv_coeff[i].assign(n_fsv, Vec3f{});
      ++n_modified;
    } else {
      std::vector<Vec3f>().swap(cv_coeff[i]);  // gives the storage back
    }
  }

  const Vec3f* cvs = control_vertices.data();
  for (size_t j = 0; j < n_fsv; ++j) {
    Vec3f pt, du, dv;
    for (const CVCoefficient& c : fine_vertices[j].coefficients) {
      const uint32_t cv = static_cast<uint32_t>(c.cv);
      assert(cv < n_cv && "the reader rejects cv outside the control vertices");
      if (cv >= n_cv) continue;
      if (is_modified[cv]) {
        cv_coeff[cv][j] += Vec3f{c.w_pt, c.w_du, c.w_dv};
      } else {
        pt += c.w_pt * cvs[cv];
        du += c.w_du * cvs[cv];
        dv += c.w_dv * cvs[cv];
      }
    }
    prec_foot_pt[j] = pt;
    prec_foot_du[j] = du;
    prec_foot_dv[j] = dv;
  }
  return n_modified;
}
