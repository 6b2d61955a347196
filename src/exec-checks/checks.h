// The checks the runner knows, one row each.
#ifndef EXEC_CHECKS_CHECKS_H
#define EXEC_CHECKS_CHECKS_H

#include <stddef.h>
#include <sys/types.h>

struct check {
	const char *name;        // the program's name, and the result's
	const char *description; // one line, for --list
	// Whether line (without its newline) is this check's OK line for a
	// run whose process the runner started as pid.
	bool (*is_ok_line)(const char *line, pid_t pid);
	// The check itself, as this file runs it when started as the check.
	void (*run)(int argc, char *argv[]);
};

extern const struct check checks[];
extern const size_t check_count;

// The row named name, or null.
const struct check *find_check(const char *name);

// The variable that tells this file which check to be: set by the runner
// for each run it starts, and by a check started by its own name, so that
// its re-exec is the same check whatever an emulator or tracer does to
// argv[0].
extern const char check_identity_variable[];

// The check this file must be, started with argv0: the one the variable
// names, else the one whose name argv0 ends in (a link, as busybox's
// applets are), else the one whose name the path the kernel executed ends
// in; null for the runner.
const struct check *check_to_be(const char *argv0);

// Writes each check's name and description, one a line, and exits 0.
[[noreturn]] void list_checks();

#endif
