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
};

extern const struct check checks[];
extern const size_t check_count;

// The row named name, or null.
const struct check *find_check(const char *name);

// Writes each check's name and description, one a line, and exits 0.
[[noreturn]] void list_checks();

#endif
