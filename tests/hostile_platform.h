// Runs a check on a hostile platform made real by a fixture (a preloaded
// shim, a seccomp filter, strace's fault injection) and checks that it never
// passes and ends in time. Each program's table of platforms instantiates
// HostilePlatformTest with its own cases.
#ifndef EXEC_TID_CHECK_TESTS_HOSTILE_PLATFORM_H
#define EXEC_TID_CHECK_TESTS_HOSTILE_PLATFORM_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

struct hostile_case {
	const char *name;
	enum { preload, seccomp, strace } how;
	std::vector<std::string> with; // the library, the filter, or strace's options
	std::vector<std::string> args; // the program's own; none: the launcher
	const char *out;
	const char *err;               // a pattern; {pid} stands for the check's process ID
	int min_ms, max_ms;            // how long the run may take
	const char *status = "exit 1"; // how the run must end, as describe() says it
};

void PrintTo(const hostile_case &c, std::ostream *os);

class HostilePlatformTest : public testing::TestWithParam<hostile_case> {
protected:
	void SetUp() override;
};

// Names each instantiated case by its name field.
std::string hostile_case_name(const testing::TestParamInfo<hostile_case> &info);

#endif
