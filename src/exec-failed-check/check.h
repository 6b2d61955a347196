// exec-failed-check's roles, and its declaration (check.cpp).
#ifndef EXEC_FAILED_CHECK_H
#define EXEC_FAILED_CHECK_H

#include "common/check.h"
#include "common/worker_exec.h"

extern const struct check_declaration exec_failed_check;

// Starts two workers; worker 1 makes three execs that must fail, checking
// after each that every thread still answers with its own ID, and then
// re-executes the running program with the main thread's ID and its own
// while the main thread and worker 0 sleep.
[[noreturn]] void run_failed_launcher(char *argv[]);


#endif
