// In the sandboxes and under the checkers its users run it in (a PID
// namespace with the check as PID 1, bubblewrap with everything unshared,
// gVisor with the check as the sandbox's PID 1, proot, valgrind's helgrind
// and drd, a root with no /proc, a start through a close-on-exec
// descriptor as fexecve makes it), the check still keeps its
// thread ID and says OK with status 0, and a FAIL still reaches the caller
// as status 1: each of these hands the program's own status on.
//
// valgrind runs every thread of the program on one host thread and ends the
// workers itself before it performs the real exec, so its rows check
// valgrind's emulation of a multithreaded exec, not the kernel's.

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <regex>

#include "child.h"

namespace {

struct environment_case {
	const char *name;
	const char *tool;
	std::vector<std::string> args; // "{program}" stands for the program's path
	// The process ID the check sees: "self" (the tool's own process),
	// "other" (a child of the tool), or a fixed value in a new namespace.
	const char *pid;
	const char *program = nullptr; // where the tool shows the program, if moved
	// The tool may be installed and still unable to start anything here
	// (a sandbox that needs privileges or a platform the machine lacks):
	// it must first run /bin/true, or the row cannot run.
	bool probe = false;
	// What the check says on stdout after its progress lines ({check}
	// its name): the note of a fallback the tool forces.
	const char *note = "";
};

// Who may start a sandbox of their own: root, or anyone through runsc's
// rootless mode, which "{rootless}" in a row's arguments stands for.
const char *const rootless_flag = "--rootless";

class EnvironmentTest : public testing::TestWithParam<check_row<environment_case>> {
protected:
	child_result run(const std::vector<std::string> &program_args)
	{
		const environment_case &c = GetParam().c;
		return run_under_tool(c.program != nullptr ? c.program : program_path(chk()),
		    program_args);
	}

	// program, with program_args, as the row's tool starts it.
	child_result run_under_tool(const std::string &program,
	    const std::vector<std::string> &program_args)
	{
		const environment_case &c = GetParam().c;
		child_spec job;
		job.file = c.tool;
		job.search_path = job.file.find('/') == std::string::npos;
		for (const std::string &arg : c.args)
			if (arg == "{rootless}") {
				if (geteuid() != 0)
					job.argv.push_back(rootless_flag);
			} else {
				job.argv.push_back(arg == "{program}" ? program_path(chk()) : arg);
			}
		job.argv.push_back(program);
		job.argv.insert(job.argv.end(), program_args.begin(), program_args.end());
		// The leak checker of a sanitized build cannot run under ptrace.
		job.env = { "ASAN_OPTIONS=detect_leaks=0" };
		job.timeout_ms = 60000;
		return run_child(job);
	}

	// The ID the check must name, or "" where only "not the tool's own".
	std::string expected_pid(const child_result &r)
	{
		std::string pid = GetParam().c.pid;
		if (pid == "self")
			return std::to_string(r.pid);
		return pid == "other" ? "" : pid;
	}

	void SetUp() override
	{
		const char *tool = GetParam().c.tool;
		if (strchr(tool, '/') == nullptr && !have_tool(tool))
			SKIP_OR_FAIL(std::string(tool) + " is not installed");
		if (GetParam().c.probe) {
			child_result r = run_under_tool("/bin/true", {});
			if (r.exec_errno != 0 || describe(r) != "exit 0")
				SKIP_OR_FAIL(std::string(tool) + " cannot run /bin/true here (" +
				    describe(r) + "): " + r.err.substr(0, 500));
		}
	}

	const check &chk() const { return *GetParam().of; }

	void expect_failure_handed_on();

	// The process ID that r's stderr names if it is one verdict line that
	// pid_of reads (ok_verdict_pid, failing_verdict_pid), or "".
	std::string verdict_pid(const child_result &r,
	    std::string (*pid_of)(const check &, const std::string &)) const
	{
		if (r.err.empty() || r.err.find('\n') != r.err.size() - 1)
			return "";
		return pid_of(chk(), r.err.substr(0, r.err.size() - 1));
	}
};

TEST_P(EnvironmentTest, CheckPasses)
{
	child_result r = run({});
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << GetParam().c.tool << ": " << describe(r);

	std::string pid = verdict_pid(r, ok_verdict_pid);
	ASSERT_NE(pid, "") << "not one OK line; stderr:\n" << r.err;
	std::string want = expected_pid(r);
	if (!want.empty()) {
		EXPECT_EQ(pid, want);
	} else {
		EXPECT_NE(pid, std::to_string(r.pid))
		    << "the verdict came from the tool's own process";
	}
	EXPECT_EQ(r.out, chk().progress + for_check(chk(), GetParam().c.note));
	EXPECT_EQ(describe(r), "exit 0");
}

// 0 is never a thread ID, so the verifier must say FAIL; the tool must hand
// on its status 1.
void EnvironmentTest::expect_failure_handed_on()
{
	child_result r = run(chk().failing_args);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << GetParam().c.tool << ": " << describe(r);

	std::string pid = verdict_pid(r, failing_verdict_pid);
	ASSERT_NE(pid, "") << "not one FAIL line; stderr:\n" << r.err;
	std::string want = expected_pid(r);
	if (!want.empty()) {
		EXPECT_EQ(pid, want);
	}
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(describe(r), "exit 1");
}

TEST_P(EnvironmentTest, FailureIsHandedOn)
{
	expect_failure_handed_on();
}

// The program alone in a root of its own: /usr for the C library and the
// program bound read-only, nothing else, and every namespace new. bwrap's
// own init is PID 1 there, so the check is PID 2. The sanitizer run time of
// a sanitized build reads /proc, which the program itself never needs.
#ifdef EXEC_CHECKS_SANITIZED
#define SANITIZER_PROC "--proc", "/proc",
#else
#define SANITIZER_PROC
#endif
const environment_case environment_cases[] = {
	{ "PidNamespace", "unshare",
	  { "unshare", "--user", "--map-root-user", "--pid", "--fork", "--kill-child" }, "1" },
	{ "Bubblewrap", "bwrap",
	  { "bwrap", "--unshare-all", "--die-with-parent",
	    "--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib",
	    "--symlink", "usr/lib64", "/lib64", SANITIZER_PROC
	    "--ro-bind", "{program}", "/exec-tid-check" },
	  "2", "/exec-tid-check" },
#ifndef EXEC_CHECKS_SANITIZED
	// Without /proc the proof that the sleepers are asleep is a weaker
	// one, and the re-exec goes by the path the kernel gave. (A
	// sanitizer's run time cannot start there.)
	{ "WithoutProc", HIDE_PROC, { HIDE_PROC }, "self" },
#endif
	// Started through a descriptor that its own exec closes: the running
	// file is still there to execute through /proc.
	{ "StartedThroughDescriptor", START_BY_FD, { START_BY_FD }, "self" },
};

// gVisor's runsc, on its ptrace platform, with no network: the check is
// the sandbox's first process, PID 1, and every call it makes, the exec and
// the threads' too, is gVisor's own, not the host kernel's
// (docs/platforms.md). It keeps a deleted timer's pending signal across the
// exec: exec-timers-check's finding below, not a row that passes.
const environment_case gvisor_environment_cases[] = {
	{ "Gvisor", "runsc",
	  { "runsc", "{rootless}", "--network=none", "--platform=ptrace", "do" },
	  "1", nullptr, true },
};

// valgrind cannot run a sanitized program. It loses exec-zombie-leader-check's
// exec: a finding of its own (tools_test.cpp), not a row that passes.
#ifndef EXEC_CHECKS_SANITIZED
// With a fair lock, which exec-blocked-check's spinner needs under valgrind
// (tools_test.cpp's finding).
const environment_case fair_valgrind_environment_cases[] = {
	{ "Helgrind", "valgrind",
	  { "valgrind", "--tool=helgrind", "-q", "--fair-sched=yes", "--trace-children=yes",
	    "--error-exitcode=99" },
	  "self" },
	{ "Drd", "valgrind",
	  { "valgrind", "--tool=drd", "-q", "--fair-sched=yes", "--trace-children=yes",
	    "--error-exitcode=99" },
	  "self" },
};

const environment_case valgrind_environment_cases[] = {
	{ "Helgrind", "valgrind",
	  { "valgrind", "--tool=helgrind", "-q", "--trace-children=yes", "--error-exitcode=99" },
	  "self" },
	{ "Drd", "valgrind",
	  { "valgrind", "--tool=drd", "-q", "--trace-children=yes", "--error-exitcode=99" },
	  "self" },
};
#endif

// A library that starts a thread of its own at the first pthread_create (an
// allocator's, a profiler's): one more clone event before the workers',
// which a tracer must not take for one of them.
const environment_case ptrace_environment_cases[] = {
	{ "LibraryStartsAThread", "env",
	  { "env", "LD_PRELOAD=" THREAD_AT_FIRST_CREATE_LIB,
	    "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0" },
	  "self" },
};

// proot loses exec-nonleader-check's exec: a finding of its own
// (tools_test.cpp), not a row that passes. The checks whose main thread
// makes the exec take this row.
const environment_case tid_environment_cases[] = {
	// proot loses an image started through a descriptor: the re-exec
	// goes by path, and the check says so.
	{ "Proot", "proot", { "proot" }, "other", nullptr, false, proot_exec_by_path_note },
};

std::vector<check_row<environment_case>> environment_rows()
{
	std::vector<check_row<environment_case>> rows = for_every_check(environment_cases) +
	    for_every_check_but("exec-timers-check", gvisor_environment_cases) +
	    for_check_named("exec-tid-check", tid_environment_cases) +
	    for_check_named("exec-robust-check", tid_environment_cases) +
	    for_check_named("exec-ptrace-check", ptrace_environment_cases);
#ifndef EXEC_CHECKS_SANITIZED
	rows = rows + for_check_named("exec-tid-check", valgrind_environment_cases) +
	    for_check_named("exec-nonleader-check", valgrind_environment_cases) +
	    for_check_named("exec-timers-check", valgrind_environment_cases) +
	    for_check_named("exec-children-check", valgrind_environment_cases) +
	    for_check_named("exec-blocked-check", fair_valgrind_environment_cases);
#endif
	return rows;
}

INSTANTIATE_TEST_SUITE_P(Environments, EnvironmentTest, testing::ValuesIn(environment_rows()),
    row_name<environment_case>);

// A finding, not a pass: gVisor (runsc 20221219) deletes the process's
// POSIX timer at the exec but leaves the signal it had pending, which the
// new image finds at once. If this starts to fail, gVisor has changed:
// check the docs' finding again. Its FAIL still reaches the caller.
class GvisorTimersFindingTest : public EnvironmentTest {};

TEST_P(GvisorTimersFindingTest, KeepsTheDeletedTimersSignal)
{
	child_result r = run({});
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << GetParam().c.tool << ": " << describe(r);
	EXPECT_TRUE(std::regex_match(r.err, std::regex("FAIL: exec from thread \\d+: SIGUSR1 of "
	    "the old timer still pending \\(expected dropped with the timer\\)\n")))
	    << "stderr: " << r.err;
	EXPECT_EQ(r.out, chk().progress);
	EXPECT_EQ(describe(r), "exit 1");
}

TEST_P(GvisorTimersFindingTest, FailureIsHandedOn)
{
	expect_failure_handed_on();
}

INSTANTIATE_TEST_SUITE_P(Findings, GvisorTimersFindingTest,
    testing::ValuesIn(for_check_named("exec-timers-check", gvisor_environment_cases)),
    row_name<environment_case>);

} // namespace
