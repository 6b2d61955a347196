// exec-nonleader-check's roles, and its declaration (check.cpp).
#ifndef EXEC_NONLEADER_CHECK_H
#define EXEC_NONLEADER_CHECK_H

#include "common/check.h"
#include "common/worker_exec.h"

extern const struct check_declaration exec_nonleader_check;

// Its FAIL line, also exec-ptrace-check's, whose traced new image is this
// check's verifier.
inline constexpr char nonleader_fail_form[] = "FAIL: exec from thread {thread} runs as "
    "thread {tid} of process {pid}, not as Parent PID {main}";

// Starts a sleeping worker and a worker that re-executes the running program
// with the main thread's ID and its own, then puts the main thread to sleep.
[[noreturn]] void run_nonleader_launcher(char *argv[]);


#endif
