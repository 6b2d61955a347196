// exec-robust-check's roles, and its declaration (check.cpp).
#ifndef EXEC_ROBUST_CHECK_H
#define EXEC_ROBUST_CHECK_H

#include "common/check.h"

extern const struct check_declaration exec_robust_check;

// Starts a worker that holds a robust mutex shared with a waiting child
// process, and a sleeper, and re-executes the running program from the main
// thread with the IDs, the child's report pipe and the time of the exec.
[[noreturn]] void run_robust_launcher(char *argv[]);

// Reads the waiting child's report and ends the process with the verdict:
// the child must have got the mutex with EOWNERDEAD, after the exec and
// within the bound.
[[noreturn]] void run_robust_verifier(int argc, char *argv[]);

#endif
