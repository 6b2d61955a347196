// The ways of running the check under a tool that the documentation warns
// harness authors about really do lose what the check found: a harness that
// used them would read a FAIL as a pass, or would test the real processor
// instead of the emulator. Each case is the wrong form; the tests that use
// the tool (tracer_test, environment_test, the emulated matrix rows) use the
// right one.

#include <gtest/gtest.h>
#include <unistd.h>

#include "child.h"
#include "qemu_log.h"

namespace {

struct trap_door_case {
	const char *name;
	const char *tool;
	std::vector<std::string> args; // the program and "0" follow
};

void PrintTo(const trap_door_case &c, std::ostream *os)
{
	*os << c.name;
}

class LostStatusTest : public testing::TestWithParam<trap_door_case> {};

// The verifier given 0, never a thread ID, says FAIL and exits 1; the tool
// shows the FAIL but exits 0.
TEST_P(LostStatusTest, FailEndsWithStatusZero)
{
	const trap_door_case &c = GetParam();
	if (!have_tool(c.tool))
		SKIP_OR_FAIL(std::string(c.tool) + " is not installed");
	child_spec job;
	job.file = c.tool;
	job.search_path = true;
	job.argv = c.args;
	job.argv.push_back(program_path());
	job.argv.push_back("0");
	job.env = { "ASAN_OPTIONS=detect_leaks=0" };
	job.timeout_ms = 60000;
	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << c.tool << ": " << describe(r);
	EXPECT_NE(r.err.find("FAIL: Parent PID 0 != Parent PID "), std::string::npos)
	    << "stderr:\n" << r.err;
	EXPECT_EQ(describe(r), "exit 0") << c.tool << " now hands the status on: "
	    "the documentation's warning is out of date";
}

const trap_door_case lost_status_cases[] = {
	// gdb -batch ends with the status of its last command; the right form
	// adds -ex 'quit $_exitcode'.
	{ "GdbBatchWithoutQuit", "gdb",
	  { "gdb", "-nx", "-batch", "-ex", "set startup-with-shell off", "-ex", "run", "--args" } },
	// ltrace -f exits 0 whatever the program did.
	{ "LtraceFollowingForks", "ltrace", { "ltrace", "-f", "-o", "/dev/null" } },
};

INSTANTIATE_TEST_SUITE_P(TrapDoors, LostStatusTest, testing::ValuesIn(lost_status_cases),
    [](const testing::TestParamInfo<trap_door_case> &info) { return info.param.name; });

// qemu-user started by hand on a program of the machine's own processor
// emulates only the launcher: the re-exec goes to the kernel, which runs the
// new image natively, so the verdict is the real processor's. The matrix's
// qemu-amd64 and qemu-i386 rows register the emulator in binfmt_misc instead.
#if defined(__x86_64__) && !defined(EXEC_TID_CHECK_SANITIZED)
TEST(EmulatorByHandTest, ReexecRunsOnTheRealProcessor)
{
	const char *qemu = "/usr/bin/qemu-x86_64-static";
	if (access(qemu, X_OK) != 0)
		SKIP_OR_FAIL(std::string(qemu) + " is not installed (Debian package qemu-user-static)");
	child_spec job;
	job.file = qemu;
	job.argv = { qemu, program_path() };
	job.env = { "QEMU_STRACE=1" };
	job.timeout_ms = 60000;
	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << qemu << ": " << describe(r);

	std::string id = std::to_string(r.pid);
	EXPECT_EQ(describe(r), "exit 0") << "stderr:\n" << r.err;
	size_t exec = find_logged_exec(r.err, id);
	ASSERT_NE(exec, std::string::npos) << "qemu did not run the launcher:\n" << r.err;
	EXPECT_EQ(find_logged(r.err, id, "write(2,", exec), std::string::npos)
	    << "qemu ran the re-executed image too:\n" << r.err;
	EXPECT_NE(r.err.find("OK: Parent PID " + id + " == Parent PID " + id + "\n", exec),
	    std::string::npos) << r.err;
}
#endif

} // namespace
