#include "harness/machine_info.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <thread>

MachineInfo describe_machine() {
  MachineInfo info;
  info.cores = std::thread::hardware_concurrency();
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    if (start != std::string::npos) info.cpu_model = line.substr(start);
    break;
  }
  if (info.cpu_model.empty()) info.cpu_model = "unknown";
  return info;
}

double load_average_now() {
  double load[1];
  if (getloadavg(load, 1) != 1) return std::numeric_limits<double>::quiet_NaN();
  return load[0];
}
