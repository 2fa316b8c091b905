#pragma once

// The argument after the first argv[i] (i >= 1, argv[0] being the program) equal to option
// that has a further argument; null when there is none. Values are not skipped: in
// "-vp -vp x" the value of -vp is "-vp". The pointer is into argv.
const char* find_option_value(int argc, char** argv, const char* option);
