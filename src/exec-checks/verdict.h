// What one run of a check came to, read from how it ended and what it said.
#ifndef EXEC_CHECKS_VERDICT_H
#define EXEC_CHECKS_VERDICT_H

#include <stddef.h>
#include <sys/types.h>

#include "checks.h"

// Ranked so that a check's result over many runs is its highest-ranked
// run's: one run that was not ok makes the check not ok, broke over could
// not run, and a check that ran anywhere is not skipped.
enum outcome { SKIPPED, PASSED, COULD_NOT_RUN, BROKE };

struct run_end {
	pid_t pid;          // the process the runner started
	int status;         // as waitpid reports it
	bool timed_out;     // killed at the time limit
	double time_limit;  // seconds, for the message
	const char *err;    // all it wrote on stderr, NUL-terminated
	int spawn_error;    // not started at all, and why (0 if started)
	const char *out;    // all it wrote on stdout, NUL-terminated
	const char *cannot; // why it was not started, where the runner knew
	                    // that no run of it could start (or null)
	// Killed at the time limit, and still not ended grace seconds later:
	// a kernel that never ends a killed process, or never reports it.
	bool unreaped;
	double grace;
};

struct verdict {
	enum outcome outcome;
	bool timed_out; // could not run: killed at the time limit
	// Why, in one line: the skip's reason, the broken guarantee's line,
	// or what kept the check from running. Empty for a pass.
	char reason[512];
};

// "SIGTERM" and the like, or "a signal" for one it has no name for.
const char *signal_name(int sig);

void judge_run(const struct check_declaration *c, const struct run_end *end, struct verdict *v);

#endif
