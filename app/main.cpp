#include <cstdio>

#include "model/two_scale_mesh.h"

int main(int argc, char** argv) {
  TwoScaleMesh mesh;
  if (argc < 3 || !mesh.load(argv[2])) return 1;
  mesh.print_statistics();
  return 0;
}
