// The results as JUnit XML, for the test farms and CI services that read
// that rather than KTAP.
#ifndef EXEC_CHECKS_JUNIT_H
#define EXEC_CHECKS_JUNIT_H

#include <stddef.h>
#include <stdio.h>

#include "verdict.h"

// One check's result.
struct junit_case {
	const char *name;
	enum outcome outcome;  // as the totals count it
	const char *type;      // of a failure or error: "broke", "timeout", ...
	const char *message;   // why it was not ok, or the skip's reason
	const char *notes;     // the runner's lines about it, '\n' after each
	const char *out, *err; // what the run shown wrote; may be null
	size_t out_cut, err_cut; // where each was cut, or 0 where it was not
	double seconds;        // all its runs took
};

struct junit_suite {
	const char *name;
	const char *timestamp; // UTC, as yyyy-mm-ddThh:mm:ss
	const char *hostname;
	const char *machine;   // the kernel, processor and processors
	const char *stopped;   // what stopped the runner, or null
	double seconds;
	const struct junit_case *cases;
	size_t count;
};

// Writes the suite to f as one <testsuite>; 0, or -1 with errno set where
// a write failed.
int write_junit(FILE *f, const struct junit_suite *suite);

#endif
