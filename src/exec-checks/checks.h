// Which check this file is to be, and the list of checks the runner knows:
// every declared check (common/check.h), in suite order.
#ifndef EXEC_CHECKS_CHECKS_H
#define EXEC_CHECKS_CHECKS_H

#include <sys/types.h>

#include "common/check.h"
#include "options.h"

// The variable that tells this file which check to be: set by the runner
// for each run it starts, and by a check started by its own name, so that
// its re-exec is the same check whatever an emulator or tracer does to
// argv[0].
extern const char check_identity_variable[];

// Sets the variable for the re-exec of this process (or of a child it
// forks): with it, the process ID of the one that set it, without which a
// value is stale (left in a user's environment) and ignored.
void set_check_identity(const char *name, pid_t by);

// Takes both variables out of the environment: the runner's runs get them
// as the runner sets them, nothing else of its own.
void clear_check_identity();

// The check this file must be, started with argv0: the one the variable
// names, else the one whose name argv0 ends in (a link, as busybox's
// applets are), else the one whose name the path the kernel executed ends
// in; null for the runner.
const struct check_declaration *check_to_be(const char *argv0);

// Writes each check, one a line, and exits 0: its name and summary; its
// name alone; or, for scripts that cannot run this file (it may be for
// another processor), a table (see the manual page).
[[noreturn]] void list_checks(enum list_form form);

#endif
