!!ARBvp1.0
# Two-scale fine vertex deformation with 2 animated control vertices.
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
# animated control vertex 0
MAD pt.xyz, vertex.attrib[4].x, program.env[0], pt;
MAD du.xyz, vertex.attrib[4].y, program.env[0], du;
MAD dv.xyz, vertex.attrib[4].z, program.env[0], dv;
# animated control vertex 1
MAD pt.xyz, vertex.attrib[5].x, program.env[1], pt;
MAD du.xyz, vertex.attrib[5].y, program.env[1], du;
MAD dv.xyz, vertex.attrib[5].z, program.env[1], dv;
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
