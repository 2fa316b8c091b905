#pragma once

// velgo_make_model subdiv IN OUT [options]: args are IN, OUT and the options (argv without
// the program name and the word "subdiv"). Returns the exit code: 0, or 1 after one line on
// standard error naming the file at fault (usage as well for a malformed option).
int run_subdiv_command(int argc, char** argv);

// The usage lines of the command, for the tool's usage text.
const char* subdiv_usage();
