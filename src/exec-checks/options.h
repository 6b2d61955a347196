// What the command line and the environment ask of the runner.
#ifndef EXEC_CHECKS_OPTIONS_H
#define EXEC_CHECKS_OPTIONS_H

#include <stddef.h>

#include "common/check.h"

enum action { RUN_SUITE, LIST_CHECKS, SHOW_HELP, SHOW_VERSION };
// What --list writes of each check (list_checks in checks.h).
enum list_form { LIST_SUMMARIES, LIST_NAMES, LIST_TABLE };

struct options {
	enum action action;
	enum list_form list;
	long repeat;           // runs of each check
	long jobs;             // runs at once
	double timeout;        // seconds per run, the multiplier applied
	double base_timeout;   // as given, for messages
	double multiplier;     // from the environment, 1 without one
	const char *junit;     // the file for a JUnit XML report, or null
	const struct check_declaration **selected; // in the order given
	size_t selected_count;
};

// Reads argv and the environment into opts. On a usage error it says why
// and how to call the runner on stderr and ends the process with status 2.
void parse_options(int argc, char *argv[], struct options *opts);

// The usage text on stdout, and status 0.
[[noreturn]] void show_help();

// "exec-checks VERSION" on stdout, and status 0.
[[noreturn]] void show_version();

// Ends the runner with status once what it wrote on stdout is out; with 1,
// said on stderr, where that could not be written whole: a harness that
// reads only the status must not take an unwritten report for a pass.
[[noreturn]] void exit_after_output(int status);

#endif
