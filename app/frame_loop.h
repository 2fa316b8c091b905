#pragma once

// The GLUT callbacks of the program and their installation. All run on the GLUT thread.

// Installs display, reshape, keyboard, special-key, visibility, mouse and motion.
void install_callbacks();

// One frame: the typed key of a scripted run, animation step, optional spin, render with
// the polygon mode, the screenshot of a scripted run's last frame, swap, window title.
void display();
void idle();
void visibility(int state);
void reshape(int width, int height);
// The keyboard commands; resets the performance counter first.
void keyboard(unsigned char key, int x, int y);
void special(int key, int x, int y);

// Left-button trackball.
void mouse(int button, int state, int x, int y);
void motion(int x, int y);
