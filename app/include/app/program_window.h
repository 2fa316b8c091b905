#pragma once

// Initialises GLUT from the command line (GLUT takes out its own options, changing *argc
// and argv) and opens the program's window, its GL context current; call once per process.
// The window: double-buffered RGBA with a depth buffer, width x height at (0, 0), titled
// title; closing it makes glutMainLoop return. debug asks for a debug context.
void create_program_window(int* argc, char** argv, const char* title, int width = 800,
                           int height = 600, bool debug = false);
