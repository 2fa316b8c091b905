#!/usr/bin/env bash
# Writes model files of shapes that are hard for the start-up reorder into DIR:
#   copies_40k.txt       40,000 copies of the triangle 0 1 2
#   degenerate_40k.txt   40,000 triangles 0 0 0
#   fan_600k.txt         600,000 triangles around one vertex
#   soup_200k_over_20.txt  200,000 random triangles over 20 vertices
# Usage: tools/write_hard_models.sh DIR
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: $0 DIR" >&2
  exit 1
fi
dir=$1
mkdir -p "$dir"

# One file: three control vertices and one polygon, fine vertices on a circle around the
# triangle's middle (vertex 0 at the middle), then the triangles of the shape.
write() {
  local shape=$1 vertices=$2 triangles=$3 out=$4
  awk -v shape="$shape" -v nv="$vertices" -v nt="$triangles" 'BEGIN {
    srand(15)
    print "3 1"; print "0 0 0"; print "1 0 0"; print "0 1 0"; print "3 0 1 2"
    print nv, nt
    for (i = 0; i < nv; ++i) {
      a = 6.283185307 * i / nv
      x = i == 0 ? 0.33 : 0.33 + 0.3 * cos(a); y = i == 0 ? 0.33 : 0.33 + 0.3 * sin(a)
      printf "0 (0 1 0) (0 0 1) 3 (0 %.6f -1 -1) (1 %.6f 1 0) (2 %.6f 0 1)\n", 1 - x - y, x, y
    }
    for (t = 0; t < nt; ++t) {
      if (shape == "copies") print "0 1 2"
      else if (shape == "degenerate") print "0 0 0"
      else if (shape == "fan") print 0, 1 + t, 1 + (t + 1) % (nv - 1)
      else print int(rand() * nv), int(rand() * nv), int(rand() * nv)
    }
  }' > "$out.part"
  mv "$out.part" "$out"
  echo "Wrote $out"
}

write copies 3 40000 "$dir/copies_40k.txt"
write degenerate 3 40000 "$dir/degenerate_40k.txt"
write fan 600001 600000 "$dir/fan_600k.txt"
write soup 20 200000 "$dir/soup_200k_over_20.txt"
