// Under a tracer or valgrind, each of which handles an exec from a thread
// other than the main thread on its own path, exec-nonleader-check still
// runs as the main thread after worker 1's exec and says OK; memcheck finds
// no error in either image.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "child.h"

namespace {

struct tool_case {
	const char *name;
	const char *tool;
	std::vector<std::string> args; // the program's path follows
	bool same_process;             // the check runs in the process started
	const char *followed;          // what the tool says on seeing the exec
};

void PrintTo(const tool_case &c, std::ostream *os)
{
	*os << c.name;
}

class NonleaderToolTest : public testing::TestWithParam<tool_case> {};

TEST_P(NonleaderToolTest, CheckStillPasses)
{
	const tool_case &c = GetParam();
	if (!have_tool(c.tool))
		SKIP_OR_FAIL(std::string(c.tool) + " is not installed");
	child_spec job;
	job.file = c.tool;
	job.search_path = true;
	job.argv = c.args;
	job.argv.push_back(program_path());
	// The leak checker of a sanitized build cannot run under ptrace.
	job.env = { "ASAN_OPTIONS=detect_leaks=0" };
	job.timeout_ms = 60000;
	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << c.tool << ": " << describe(r);

	// A tracer may add lines of its own; the verdicts are what count.
	std::istringstream err(r.err);
	std::vector<std::string> verdicts;
	for (std::string line; std::getline(err, line);)
		if (starts_with(line, "OK: ") || starts_with(line, "FAIL: "))
			verdicts.push_back(line);
	ASSERT_EQ(verdicts.size(), 1u) << "stderr:\n" << r.err;
	std::smatch m;
	static const std::regex ok(R"(^OK: exec from thread (\d+) runs as Parent PID (\d+)$)");
	ASSERT_TRUE(std::regex_match(verdicts[0], m, ok)) << verdicts[0];
	EXPECT_NE(m[1], m[2]) << "worker 1 had an ID of its own";
	if (c.same_process) {
		EXPECT_EQ(m[2].str(), std::to_string(r.pid));
	} else {
		EXPECT_NE(m[2].str(), std::to_string(r.pid))
		    << "the verdict came from the tool's own process";
	}
	EXPECT_NE(r.out.find("Creating thread 0\n"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("Creating thread 1\n"), std::string::npos) << r.out;
	EXPECT_EQ(describe(r), "exit 0") << "stderr:\n" << r.err;
	if (c.followed != nullptr) {
		EXPECT_NE(r.out.find(c.followed), std::string::npos)
		    << c.tool << " did not follow the exec:\n" << r.out;
	}
	if (c.same_process) {
		EXPECT_EQ(r.err, verdicts[0] + "\n") << "memcheck reported an error";
	}
}

const tool_case tool_cases[] = {
	{ "Strace", "strace", { "strace", "-f", "-o", "/dev/null" }, false, nullptr },
	// gdb follows the exec in the same inferior and ends with the
	// program's own exit status.
	{ "Gdb", "gdb", { "gdb", "-nx", "-batch", "-ex", "set startup-with-shell off",
		"-ex", "run", "-ex", "quit $_exitcode", "--args" },
	  false, "is executing new program: " },
#ifndef EXEC_TID_CHECK_SANITIZED
	// Quiet, memcheck writes to stderr only for an error. valgrind cannot
	// run a sanitized program: not a build this applies to.
	{ "Memcheck", "valgrind", { "valgrind", "--tool=memcheck", "-q",
		"--trace-children=yes", "--error-exitcode=99" }, true, nullptr },
#endif
};

INSTANTIATE_TEST_SUITE_P(Tools, NonleaderToolTest, testing::ValuesIn(tool_cases),
    [](const testing::TestParamInfo<tool_case> &info) { return info.param.name; });

} // namespace

namespace {

// A finding, not a pass: proot 5.1 does not follow an exec made by a thread
// other than the main thread. The new image dies of SIGSEGV before it prints
// a verdict, proot says so with -v 1, and proot itself then exits 0. The
// program never says OK there; a harness that reads only proot's status
// would read a pass, one that reads standard error sees no verdict. If this
// test starts to fail, proot has changed: check the docs' finding again.
TEST(NonleaderPlatformFindingTest, ProotLosesTheExecAndExitsZero)
{
	if (!have_tool("proot"))
		SKIP_OR_FAIL("proot is not installed");
	child_spec job;
	job.file = "proot";
	job.search_path = true;
	job.argv = { "proot", "-v", "1", program_path() };
	job.env = { "ASAN_OPTIONS=detect_leaks=0" };
	job.timeout_ms = 60000;
	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run proot: " << describe(r);

	EXPECT_EQ(r.out, "Creating thread 0\nCreating thread 1\n");
	EXPECT_EQ(r.err.find("OK: "), std::string::npos) << r.err;
	EXPECT_EQ(r.err.find("FAIL: "), std::string::npos) << r.err;
	EXPECT_TRUE(std::regex_search(r.err, std::regex(
	    R"(proot info: pid \d+: terminated with signal 11\n)"))) << r.err;
	EXPECT_EQ(describe(r), "exit 0") << "proot now hands the status on:\n" << r.err;
}

} // namespace
