// exec-race-check's roles, and its declaration (check.cpp).
#ifndef EXEC_RACE_CHECK_H
#define EXEC_RACE_CHECK_H

#include "common/check.h"

extern const struct check_declaration exec_race_check;

// Starts two workers that meet at a barrier and re-execute the running
// program at the same moment, each with the main thread's ID, its own and
// its rival's; the main thread sleeps meanwhile.
[[noreturn]] void run_race_launcher(char *argv[]);

// Checks that the caller, the image of one of two racing execs (argv[2]
// its racer's former ID, argv[3] the rival's), runs as the main thread whose
// ID is argv[1], alone, and ends the process with the verdict.
[[noreturn]] void run_race_verifier(int argc, char *argv[]);

#endif
