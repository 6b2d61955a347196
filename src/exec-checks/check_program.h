#ifndef EXEC_CHECKS_CHECK_PROGRAM_H
#define EXEC_CHECKS_CHECK_PROGRAM_H

#include <limits.h>
#include <stddef.h>

// Writes to path (size bytes) the file that runs the check called name: a
// program or link beside this file named as this file is but for the
// check's name in place of the runner's (exec-tid-check-VERSION-ARCH
// beside exec-checks-VERSION-ARCH, as a release lays them out), else one
// of the check's own name, as an installation lays them out, else this
// very file, which holds every check and is told which one to be. False,
// with errno set, where this file cannot be told or the path does not fit.
bool check_program(const char *name, char *path, size_t size);

// How a run of a check is started.
struct check_start {
	char path[PATH_MAX];  // the check's program (check_program)
	const char *file;     // what to execute: path, or an emulator
	char *const *argv;    // its argument vector
	const char *cannot;   // why no run of it can start here, or null
	const char *note;     // what to say of its runs before the plan, or null
	char *own_argv[2];
};

// Into start, how a run of the check called name is started: its program,
// with the check's name as its argv[0], as a link of that name would give
// it; or through the emulator the runner runs under, or not at all, where
// the runner's runs would not get that emulator (emulator.h). False, with
// errno set, where check_program fails.
bool check_start_of(const char *name, struct check_start *start);

// The note of the start of the check called name, or null where it has
// none or an earlier call returned the same: each is said once.
const char *new_start_note(const char *name);

#endif
