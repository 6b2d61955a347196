// exec-tid-check's roles, and its declaration (check.cpp).
#ifndef EXEC_TID_CHECK_H
#define EXEC_TID_CHECK_H

#include "common/check.h"

extern const struct check_declaration exec_tid_check;

// Starts two sleeping workers and re-executes the running program with the
// main thread's ID as its one argument.
[[noreturn]] void run_tid_launcher(char *argv[]);

// Compares the thread ID given as argv[1] with the caller's own and ends the
// process with the verdict.
[[noreturn]] void run_tid_verifier(int argc, char *argv[]);

#endif
