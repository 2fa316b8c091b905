#pragma once

#include <memory>
#include <string>

#include "gl/init_outcome.h"
#include "gl/vertex_program_glsl.h"
#include "visual/renderer_console.h"

// The first steps both GLSL renderers take to build their shader, with the console lines.

// Refuses an empty file name, drops (unbinds) the old program, announces "Loading vertex
// shader source: NAME ..." and reads the file into a fresh program that prints on the
// console. On success program holds the text, not yet compiled. Otherwise failed with the
// error line printed; program is null after an unreadable file, unchanged after an empty name.
InitOutcome load_vertex_shader_source(const std::string& shader_name,
                                      std::unique_ptr<VertexProgramGLSL>& program,
                                      const RendererConsole& console);
