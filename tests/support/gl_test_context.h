#pragma once

#include <string>

// A real GL context for tests: one hidden 800 x 600 double-buffered RGBA window with a
// depth buffer, GLEW initialised and the program's fixed GL state applied. Created on the
// first call and kept for the test process; returns false (with the reason in *why) when
// no display or no GL is available.
bool ensure_gl_context(std::string* why = nullptr);

// Drains glGetError; returns the errors found as text (empty when clean).
std::string drain_gl_errors();
