// How a context's version text, profile and extensions are judged (no display needed).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "gl/gl_version_check.h"

namespace {

TEST(GlVersionCheck, AcceptsDesktopFixedFunctionContextsAndNamesWhatIsMissing) {
  constexpr int kCompat = GL_CONTEXT_COMPATIBILITY_PROFILE_BIT;
  constexpr int kCore = GL_CONTEXT_CORE_PROFILE_BIT;
  struct Case {
    const char* version;
    int mask;
    bool arb_compatibility;
    const char* reason;  // "" for accepted
  };
  const Case cases[] = {
      {"4.5 (Compatibility Profile) Mesa 22.3.6", kCompat, false, ""},
      {"2.1 Mesa 9.0", 0, false, ""},
      {"3.0 Mesa", 0, false, ""},
      {"3.1 Mesa", 0, true, ""},
      {"3.1 Mesa", 0, false, "GL 3.1 without GL_ARB_compatibility"},
      {"4.5 (Core Profile) Mesa 22.3.6", kCore, false, "no compatibility profile"},
      {"3.2", 0, false, "no compatibility profile"},
      {"1.5 Mesa", 0, false, "desktop GL 2.0 or later needed, the context has 1.5 Mesa"},
      {"OpenGL ES 3.2 Mesa 22.3.6", 0, false, "no desktop GL: the context is OpenGL ES 3.2"},
      {"Mesa 22", kCompat, false, "unreadable GL_VERSION \"Mesa 22\""},
      {"", kCompat, false, "unreadable GL_VERSION"},
      {nullptr, kCompat, false, "no GL_VERSION"},
  };
  for (const Case& c : cases) {
    const std::string why = check_desktop_compatibility(c.version, c.mask, c.arb_compatibility);
    const char* shown = c.version ? c.version : "(none)";
    if (c.reason[0] == '\0') {
      EXPECT_EQ(why, "") << shown;
    } else {
      EXPECT_NE(why.find(c.reason), std::string::npos) << shown << ": " << why;
    }
  }
}

TEST(GlVersionCheck, VersionNumberReadsMajorAndMinor) {
  struct Case {
    const char* text;
    int number;
  };
  const Case cases[] = {{"4.5 (Compatibility Profile) Mesa", 45},
                        {"2.1.2 NVIDIA", 21},
                        {"3.10", 0},
                        {"x4.5", 0},
                        {"4", 0},
                        {"", 0},
                        {nullptr, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(gl_version_number(c.text), c.number) << (c.text ? c.text : "(none)");
  }
}

}  // namespace
