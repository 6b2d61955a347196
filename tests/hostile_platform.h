// Runs a check on a hostile platform made real by a fixture (a preloaded
// shim, a seccomp filter, strace's fault injection) and checks that it never
// passes and ends in time. hostile_test.cpp holds the table of platforms:
// rows for every check, and rows for one.
#ifndef EXEC_CHECKS_TESTS_HOSTILE_PLATFORM_H
#define EXEC_CHECKS_TESTS_HOSTILE_PLATFORM_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "checks.h"

struct hostile_case {
	const char *name;
	enum { direct, preload, seccomp, strace } how;
	// The library and NAME=value settings for it, the filter, or
	// strace's options.
	std::vector<std::string> with;
	std::vector<std::string> args; // the program's own; none: the launcher
	// Patterns: {check} stands for the check's name, {pid} for its
	// process ID, {ok} for its OK line for that process, [0-9]+ for any
	// number, {ids} for a list of them ("12, 13"), and in out, {progress} for its
	// progress lines, {before first probe} for what it writes before it
	// first asks for its IDs, {some progress} for the progress lines or a
	// first part of them (a run that a thread ends while the other still
	// prints).
	const char *out;
	const char *err;
	int min_ms, max_ms;            // how long the run may take
	const char *status = "exit 1"; // how the run must end, as describe() says it
	bool without_proc = false;     // run where no /proc is mounted
	bool by_descriptor = false;    // start through a close-on-exec descriptor
	// run where /proc is a tmpfs that poses as one (hide_proc --lying)
	bool lying_proc = false;
};

class HostilePlatformTest : public testing::TestWithParam<check_row<hostile_case>> {
protected:
	void SetUp() override;
};

#endif
