#ifndef EXEC_CHECKS_SUITE_H
#define EXEC_CHECKS_SUITE_H

#include "options.h"

// Runs the selected checks as opts says, writes KTAP version 1 on stdout
// and ends with kselftest's exit status: 0 all passed (skips allowed), 1
// any failed or could not run, 4 every check was skipped. As PID 1 it
// powers the machine off instead of exiting.
[[noreturn]] void run_suite(const struct options *opts);

#endif
