#include "app/startup.h"

int main(int argc, char** argv) { run_velgo(argc, argv); }
