#include "gl/gl_version_check.h"

#include <GL/glew.h>

#include <cstdio>

int gl_version_number(const char* version) {
  int major = 0, minor = 0;
  if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2) return 0;
  if (major < 0 || major > 99 || minor < 0 || minor > 9) return 0;
  return major * 10 + minor;
}

std::string check_desktop_compatibility(const char* version, int profile_mask,
                                        bool arb_compatibility) {
  if (version == nullptr) return "the context reports no GL_VERSION";
  const std::string text = version;
  if (text.rfind("OpenGL ES", 0) == 0) return "no desktop GL: the context is " + text;
  const int number = gl_version_number(version);
  if (number == 0) return "unreadable GL_VERSION \"" + text + "\"";
  if (number < 20) return "desktop GL 2.0 or later needed, the context has " + text;
  if (number >= 32 && (profile_mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) == 0)
    return "no compatibility profile: the context is " + text;
  if (number == 31 && !arb_compatibility)
    return "no compatibility context: GL 3.1 without GL_ARB_compatibility";
  return "";
}
