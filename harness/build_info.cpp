#include "harness/build_info.h"

#include "velgo_revision.h"

const BuildInfo& build_info() {
  static const BuildInfo info {
    VELGO_VERSION, VELGO_SOURCE_REVISION, VELGO_BUILD_TYPE,
#if defined(__clang__)
        "clang " __clang_version__
#elif defined(__GNUC__)
        "g++ " __VERSION__
#else
        "unknown compiler"
#endif
  };
  return info;
}

std::string version_line() {
  const BuildInfo& b = build_info();
  return "velgo " + b.version + " (source revision " + b.source_revision + ", " + b.build_type +
         " build, " + b.compiler + ")";
}
