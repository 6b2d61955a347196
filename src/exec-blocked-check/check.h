// exec-blocked-check's roles, and its declaration (check.cpp).
#ifndef EXEC_BLOCKED_CHECK_H
#define EXEC_BLOCKED_CHECK_H

#include "common/check.h"
#include "exec-tid-check/check.h"

extern const struct check_declaration exec_blocked_check;

// Starts six workers, each blocked in its own way, and re-executes the
// running program from the main thread with its ID as the one argument.
[[noreturn]] void run_blocked_launcher(char *argv[]);


#endif
