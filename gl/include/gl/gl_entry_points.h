#pragma once

#include <string>

// Loads the GL entry points and the GLEW_* extension flags for the context current on this
// thread; call once the context exists, before any renderer.

// off_screen: the context is an OffscreenContext's (else a window's). Returns false with the
// reason in *why when there is no context, GLEW fails (GLEW's own text, then a line of note
// where the code alone does not say what is missing), or an extension is reported whose
// entry points the program calls did not load.
bool load_gl_entry_points(bool off_screen, std::string* why);
