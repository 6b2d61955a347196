// exec-children-check: platforms that get the children of a process's
// threads wrong at an exec, each made real by tests/fixtures/children_fault.c
// preloaded into the check, must each give the check's FAIL line naming
// what went wrong, and status 1; and its verifier, run by hand, refuses
// arguments that name no children to look for.

#include <gtest/gtest.h>

#include <regex>

#include "checks.h"
#include "child.h"

namespace {

const char *const progress = "Creating thread 0\nCreating thread 1\n";

struct fault_case {
	const char *name;
	const char *fault; // EXEC_CHILDREN_FAULT
	// The whole of stderr, a pattern: group 1 the exec'ing thread, and
	// where reaper is set, group 3 the subreaper, the process the test
	// started, and group 4 the check's own process.
	const char *err;
	bool reaper;
};

const fault_case fault_cases[] = {
	// The kernel hands the killed thread's children to a subreaper: each
	// names it as its parent, and the new image cannot wait for it.
	{ "ChildrenGoToSubreaper", "reaper",
	  R"(FAIL: exec from thread (\d+): the killed thread's child (\d+) has parent (\d+), )"
	  R"(not Parent PID (\d+); the killed thread's child \2 is not reaped by Parent PID \4: )"
	  R"(waitpid: No child processes; the killed thread's child with a death signal (\d+) )"
	  R"(has parent \3, not Parent PID \4; the killed thread's child with a death signal \5 )"
	  R"(is not reaped by Parent PID \4: waitpid: No child processes\n)", true },
	// PR_SET_PDEATHSIG taken but never armed.
	{ "DeathSignalLost", "no-death-signal",
	  R"(FAIL: exec from thread (\d+): the killed thread's child with a death signal (\d+) )"
	  R"(got no User defined signal 1 when its parent thread died at the exec\n)", false },
	// The exec'ing thread's own child signalled as if its parent had died.
	{ "OwnChildSignalled", "signal-own",
	  R"(FAIL: exec from thread (\d+): its own child with a death signal (\d+) got User )"
	  R"(defined signal 2 though its parent thread made the exec and lives on\n)", false },
};

class ChildrenFaultTest : public ProgramTest<check_row<fault_case>> {};

TEST_P(ChildrenFaultTest, IsAFail)
{
	const fault_case &c = GetParam().c;
	if (!is_dynamic_program(program()))
		SKIP_OR_FAIL(program() + " is not dynamically linked: no preload reaches it");
	child_spec job;
	job.file = program();
	job.argv = { job.file };
	job.env = { std::string("LD_PRELOAD=") + CHILDREN_FAULT_LIB,
		std::string("EXEC_CHILDREN_FAULT=") + c.fault,
		"ASAN_OPTIONS=verify_asan_link_order=0" };
	job.timeout_ms = 15000;

	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << job.file << ": " << describe(r);
	std::smatch m;
	ASSERT_TRUE(std::regex_match(r.err, m, std::regex(c.err))) << r.err;
	EXPECT_EQ(describe(r), "exit 1");
	EXPECT_EQ(r.out, progress);
	const std::string pid = std::to_string(r.pid);
	if (c.reaper) {
		EXPECT_EQ(m[3].str(), pid) << "the parent named is not the subreaper";
		EXPECT_NE(m[4].str(), pid);
		EXPECT_NE(m[1].str(), m[4].str());
	} else {
		EXPECT_NE(m[1].str(), pid);
	}
}

INSTANTIATE_TEST_SUITE_P(Platforms, ChildrenFaultTest,
    testing::ValuesIn(for_check_named("exec-children-check", fault_cases)),
    row_name<fault_case>);

// The verifier by hand. {pid} stands for the child's own process ID.
struct argument_case {
	const char *name;
	std::vector<std::string> args;
	const char *err; // after "exec-children-check: ", or a whole FAIL line
};

const argument_case argument_cases[] = {
	{ "NoSocket", { "{pid}", "5", "0", "1", "2", "3", "4" },
	  "exec-children-check: SOCKET 0 is no socket this process holds: nothing to check\n" },
	{ "UnopenedSocket", { "{pid}", "5", "99", "1", "2", "3", "4" },
	  "exec-children-check: SOCKET 99 is no socket this process holds: nothing to check\n" },
	{ "ChildOfZero", { "{pid}", "5", "0", "1", "0", "3", "4" },
	  "exec-children-check: CHILD-PID 0 names no child: nothing to check\n" },
	{ "ChildNotANumber", { "{pid}", "5", "0", "1", "2", "3", "x" },
	  "exec-children-check: CHILD-PID \"x\" is not a whole decimal number from 0 to "
	  "2147483647: nothing to check\n" },
	{ "FormerIsMain", { "{pid}", "{pid}", "0", "1", "2", "3", "4" },
	  "exec-children-check: former thread ID {pid} must be above 0 and differ from the "
	  "main thread's {pid}: nothing to check\n" },
	{ "WrongMain", { "1", "5", "0", "1", "2", "3", "4" },
	  "FAIL: exec from thread 5: runs as thread {pid} of process {pid}, not as Parent PID 1\n" },
	{ "ThreeArguments", { "{pid}", "5", "0" },
	  "exec-children-check: expected no arguments or two thread IDs, a socket and four "
	  "child process IDs (argument count 4): nothing to check\n" },
};

class ChildrenArgumentTest : public ProgramTest<check_row<argument_case>> {};

// The test's child takes the process ID the test cannot know ahead: run
// through a shell that execs the verifier, so that {pid} is the shell's $$.
TEST_P(ChildrenArgumentTest, IsRefusedOrFails)
{
	const argument_case &c = GetParam().c;
	std::string line = "exec \"$0\"";
	for (const std::string &a : c.args)
		line += " " + (a == "{pid}" ? std::string("$$") : "'" + a + "'");
	child_spec job;
	job.file = "/bin/sh";
	job.argv = { "sh", "-c", line + " </dev/null", program() };

	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run sh: " << describe(r);
	EXPECT_EQ(r.err, with_pid(c.err, r.pid));
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(describe(r), "exit 1");
}

INSTANTIATE_TEST_SUITE_P(Arguments, ChildrenArgumentTest,
    testing::ValuesIn(for_check_named("exec-children-check", argument_cases)),
    row_name<argument_case>);

} // namespace
