// Under a tracer or valgrind, each of which changes how the kernel reports
// an exec in a process with several threads or handles it on its own path,
// a check still runs as it must after its exec and says OK; memcheck finds
// no error in either image; and the tool, run as a harness should run it,
// hands a FAIL on as status 1.
//
// The ways of running a check under a tool that the documentation warns
// harness authors about (the trap doors) really do lose what the check
// found: a harness that used them would read a FAIL as a pass, or would
// test the real processor instead of the emulator. Each of those cases is
// the wrong form; the rows above, environment_test and the emulated matrix
// rows use the right one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "child.h"
#include "qemu_log.h"

namespace {

// Runs argv (a tool, its options and what it runs) as a harness would,
// with time for valgrind's slowness.
child_result run_tool(const std::vector<std::string> &argv,
    const std::vector<std::string> &env = {})
{
	return run_on_path(argv, env, 60000);
}

#ifndef EXEC_CHECKS_SANITIZED
// Check k under valgrind's tool, following the exec, with valgrind's
// errors made a status of their own. (valgrind cannot run a sanitized
// program.)
std::vector<std::string> under_valgrind(const std::string &tool, const check &k)
{
	return { "valgrind", "--tool=" + tool, "-q", "--trace-children=yes", "--error-exitcode=99",
		program_path(k) };
}
#endif

struct tool_case {
	const char *name;
	const char *tool;
	std::vector<std::string> args; // the program's path follows
	bool same_process;             // the check runs in the process started
	const char *followed;          // what the tool says on seeing the exec
	// For a check that traces its own child: why its PTRACE_SEIZE fails
	// under the tool (the check skips), or null where it runs, and what
	// the tool then says on seeing the fork instead of the exec.
	const char *seize_refused = nullptr;
	const char *followed_fork = nullptr;
};

class ToolTest : public testing::TestWithParam<check_row<tool_case>> {
protected:
	void SetUp() override
	{
		if (!have_tool(GetParam().c.tool))
			SKIP_OR_FAIL(std::string(GetParam().c.tool) + " is not installed");
	}

	child_result run(const std::vector<std::string> &program_args)
	{
		std::vector<std::string> argv = GetParam().c.args;
		argv.push_back(program_path(*GetParam().of));
		argv.insert(argv.end(), program_args.begin(), program_args.end());
		// The leak checker of a sanitized build cannot run under ptrace.
		return run_tool(argv, { "ASAN_OPTIONS=detect_leaks=0" });
	}
};

TEST_P(ToolTest, CheckStillPasses)
{
	const tool_case &c = GetParam().c;
	const check &k = *GetParam().of;
	child_result r = run({});
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << c.tool << ": " << describe(r);
	if (k.traces_child && c.seize_refused != nullptr) {
		// A tracer that follows forks holds the check's child already.
		EXPECT_EQ(without_strace_lines(r.err), ptrace_skip_line(k, c.seize_refused));
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(describe(r), "exit 4");
		return;
	}

	// A tool may add lines of its own; the verdicts are what count.
	std::istringstream err(r.err);
	std::vector<std::string> verdicts;
	for (std::string line; std::getline(err, line);)
		if (starts_with(line, "OK: ") || starts_with(line, "FAIL: "))
			verdicts.push_back(line);
	ASSERT_EQ(verdicts.size(), 1u) << "stderr:\n" << r.err;
	std::string pid = ok_verdict_pid(k, verdicts[0]);
	ASSERT_NE(pid, "") << "not an OK line of " << k.name << ": " << verdicts[0];
	if (c.same_process) {
		EXPECT_EQ(pid, std::to_string(r.pid));
		// Quiet, memcheck writes to stderr only for an error, and
		// reports each when it happens: an error in the launcher's
		// image shows here though that image ends in exec rather than
		// with an error summary.
		EXPECT_EQ(r.err, verdicts[0] + "\n") << "memcheck reported an error";
		EXPECT_EQ(r.out, k.progress);
	} else {
		EXPECT_NE(pid, std::to_string(r.pid)) << "the verdict came from the tool's own process";
	}
	EXPECT_NE(r.out.find("Creating thread 0\n"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("Creating thread 1\n"), std::string::npos) << r.out;
	EXPECT_EQ(describe(r), "exit 0") << "stderr:\n" << r.err;
	if (k.traces_child && c.followed_fork != nullptr) {
		EXPECT_NE(r.out.find(c.followed_fork), std::string::npos)
		    << c.tool << " did not let the check's child go:\n" << r.out;
	} else if (c.followed != nullptr) {
		EXPECT_NE(r.out.find(c.followed), std::string::npos)
		    << c.tool << " did not follow the exec:\n" << r.out;
	}
}

// The check's failing arguments make its verifier say FAIL.
TEST_P(ToolTest, FailureIsHandedOn)
{
	const tool_case &c = GetParam().c;
	const check &k = *GetParam().of;
	child_result r = run(k.failing_args);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << c.tool << ": " << describe(r);
	EXPECT_NE(r.err.find(k.fail_prefix), std::string::npos) << "stderr:\n" << r.err;
	EXPECT_EQ(describe(r), "exit 1") << "stderr:\n" << r.err;
}

const tool_case tool_cases[] = {
	// strace -f follows exec-ptrace-check's fork, so the check cannot
	// seize its own child.
	{ "Strace", "strace", { "strace", "-f", "-o", "/dev/null" }, false, nullptr,
	  "Operation not permitted" },
	// gdb follows the exec in the same inferior and ends with the
	// program's own exit status. It detaches from a fork's child, which
	// exec-ptrace-check then traces itself, and passes.
	{ "Gdb", "gdb", { "gdb", "-nx", "-batch", "-ex", "set startup-with-shell off",
		"-ex", "run", "-ex", "quit $_exitcode", "--args" },
	  false, "is executing new program: ", nullptr, "[Detaching after fork from child process " },
};

#ifndef EXEC_CHECKS_SANITIZED
// valgrind cannot run a sanitized program: not a build this applies to. It
// loses exec-zombie-leader-check's exec: a finding below, not a row here.
// exec-race-check passes under it, but valgrind runs one thread at a time,
// so that the first exec ends the process before the other racer's runs:
// a pass there says nothing of two execs at once.
const tool_case memcheck_cases[] = {
	{ "Memcheck", "valgrind", { "valgrind", "--tool=memcheck", "-q",
		"--trace-children=yes", "--error-exitcode=99" }, true, nullptr },
};

// exec-ptrace-check's tracer alone under memcheck; with its child too, a
// finding below.
const tool_case memcheck_tracer_cases[] = {
	{ "MemcheckTracerAlone", "valgrind", { "valgrind", "--tool=memcheck", "-q",
		"--error-exitcode=99" }, true, nullptr },
};

// exec-blocked-check's spinner keeps valgrind's default lock, which a
// thread that never blocks takes back at once, from the main thread: a
// finding below. With a fair lock the threads take turns.
const tool_case fair_memcheck_cases[] = {
	{ "Memcheck", "valgrind", { "valgrind", "--tool=memcheck", "-q", "--fair-sched=yes",
		"--trace-children=yes", "--error-exitcode=99" }, true, nullptr },
};
#endif

std::vector<check_row<tool_case>> tool_rows()
{
	std::vector<check_row<tool_case>> rows = for_every_check(tool_cases);
#ifndef EXEC_CHECKS_SANITIZED
	rows = rows + for_check_named("exec-tid-check", memcheck_cases) +
	    for_check_named("exec-nonleader-check", memcheck_cases) +
	    for_check_named("exec-race-check", memcheck_cases) +
	    for_check_named("exec-timers-check", memcheck_cases) +
	    for_check_named("exec-robust-check", memcheck_cases) +
	    for_check_named("exec-children-check", memcheck_cases) +
	    for_check_named("exec-ptrace-check", memcheck_tracer_cases) +
	    for_check_named("exec-blocked-check", fair_memcheck_cases);
#endif
	return rows;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolTest, testing::ValuesIn(tool_rows()), row_name<tool_case>);

struct trap_door_case {
	const char *name;
	const char *tool;
	std::vector<std::string> args; // the program and its failing arguments follow
};

class LostStatusTest : public testing::TestWithParam<check_row<trap_door_case>> {};

// The verifier given arguments that are never its IDs says FAIL and exits
// 1; the tool shows the FAIL but exits 0.
TEST_P(LostStatusTest, FailEndsWithStatusZero)
{
	const trap_door_case &c = GetParam().c;
	const check &k = *GetParam().of;
	if (!have_tool(c.tool))
		SKIP_OR_FAIL(std::string(c.tool) + " is not installed");
	std::vector<std::string> argv = c.args;
	argv.push_back(program_path(k));
	argv.insert(argv.end(), k.failing_args.begin(), k.failing_args.end());
	child_result r = run_tool(argv, { "ASAN_OPTIONS=detect_leaks=0" });
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << c.tool << ": " << describe(r);
	EXPECT_NE(r.err.find(k.fail_prefix), std::string::npos) << "stderr:\n" << r.err;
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

INSTANTIATE_TEST_SUITE_P(TrapDoors, LostStatusTest,
    testing::ValuesIn(for_every_check(lost_status_cases)), row_name<trap_door_case>);

// qemu-user started by hand on a program of the machine's own processor
// emulates only the launcher: the re-exec goes to the kernel, which runs the
// new image natively, so the verdict is the real processor's. The matrix's
// qemu-amd64 and qemu-i386 rows register the emulator in binfmt_misc instead.
#if defined(__x86_64__) && !defined(EXEC_CHECKS_SANITIZED)
class EmulatorByHandTest : public testing::TestWithParam<const check *> {};

TEST_P(EmulatorByHandTest, ReexecRunsOnTheRealProcessor)
{
	const check &k = *GetParam();
	const char *qemu = "/usr/bin/qemu-x86_64-static";
	if (access(qemu, X_OK) != 0)
		SKIP_OR_FAIL(std::string(qemu) + " is not installed (Debian package qemu-user-static)");
	child_spec job;
	job.file = qemu;
	job.argv = { qemu, program_path(k) };
	job.env = { "QEMU_STRACE=1" };
	job.timeout_ms = 60000;
	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << qemu << ": " << describe(r);

	std::string id = std::to_string(r.pid);
	if (k.traces_child) {
		// A finding: qemu-user has no ptrace for its guest, and says
		// so with ENOSYS; the check skips before it forks.
		std::string skip = ptrace_skip_line(k, "Function not implemented");
		EXPECT_EQ(describe(r), "exit 4") << "stderr:\n" << r.err;
		// QEMU_STRACE's own lines come around it; its log shows the
		// emulator's answer.
		EXPECT_NE(r.err.find(skip), std::string::npos) << r.err;
		// Anywhere in the log: the child the check forks logs too, and
		// qemu's lines of the two processes may cut into each other.
		EXPECT_NE(r.err.find("ptrace(16902,"), std::string::npos)
		    << "no PTRACE_SEIZE (16902) in the log:\n" << r.err;
		EXPECT_NE(r.err.find(") = -1 errno=38 (Function not implemented)\n"),
		    std::string::npos) << r.err;
		EXPECT_EQ(r.out, "");
		return;
	}
	if (k.uses_robust_futexes) {
		// A finding: qemu-user has no robust futexes for its guest (a
		// guest's list means nothing to the host's kernel) and answers
		// set_robust_list with ENOSYS; the check skips before it
		// starts anything.
		EXPECT_EQ(describe(r), "exit 4") << "stderr:\n" << r.err;
		EXPECT_NE(r.err.find(robust_futex_skip_line(k)), std::string::npos) << r.err;
		EXPECT_NE(r.err.find("set_robust_list("), std::string::npos)
		    << "no set_robust_list in the log:\n" << r.err;
		EXPECT_EQ(r.out, "");
		return;
	}
	EXPECT_EQ(describe(r), "exit 0") << "stderr:\n" << r.err;
	// qemu answers execveat with ENOSYS, and the launcher says what it did
	// instead; the image it re-executes runs natively.
	EXPECT_EQ(r.out, k.progress + without_execveat_notes(k, true));
	size_t exec = find_logged_exec(r.err, id);
	ASSERT_NE(exec, std::string::npos) << "qemu did not run the launcher:\n" << r.err;
	EXPECT_EQ(find_logged_error_write(r.err, id, exec), std::string::npos)
	    << "qemu ran the re-executed image too:\n" << r.err;
	std::smatch m;
	std::string after = r.err.substr(exec);
	EXPECT_TRUE(std::regex_search(after, m, std::regex(k.ok_pattern(id) + "\n")) &&
	    ok_verdict_pid(k, m.str().substr(0, m.length() - 1)) == id) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Checks, EmulatorByHandTest, testing::ValuesIn(every_check()),
    check_test_name);
#endif




#ifndef EXEC_CHECKS_SANITIZED
// Findings, not passes: valgrind 3.19 loses exec-zombie-leader-check's exec,
// made after the main thread has exited. memcheck, helgrind and drd carry
// out an execveat through a descriptor by reading its path from
// /proc/self/fd/N, and /proc/self is then the zombie main thread, which has
// no descriptors: the exec fails with ENOENT, which natively it does not,
// and the check reports the failed call with status 1. (helgrind stopped
// on an assertion of its own at a pthread_join of the main thread, which
// worker 1 no longer makes.) Nowhere is an OK said. If
// one of these starts to fail, valgrind has changed: check the docs'
// finding again.
struct valgrind_finding {
	const char *name;
	const char *tool;
	const char *err; // a pattern that the whole of stderr matches
};

void PrintTo(const valgrind_finding &c, std::ostream *os)
{
	*os << c.name;
}

// A finding under valgrind: Param is the tool, or a row that names it.
template <typename Param>
class ValgrindFinding : public testing::TestWithParam<Param> {
protected:
	void SetUp() override
	{
		if (!have_tool("valgrind"))
			SKIP_OR_FAIL("valgrind is not installed");
	}

	// Runs the check of that name under the tool as a harness should,
	// and expects its progress lines, stderr matching err whole, and
	// status 1.
	void expect_finding(const char *name, const std::string &tool, const std::string &err)
	{
		const check &k = check_named(name);
		child_result r = run_tool(under_valgrind(tool, k));
		ASSERT_EQ(r.exec_errno, 0) << "could not run valgrind: " << describe(r);
		EXPECT_EQ(r.out, k.progress);
		EXPECT_TRUE(std::regex_match(r.err, std::regex(err))) << r.err;
		EXPECT_EQ(describe(r), "exit 1") << r.err;
		stderr_text = r.err;
	}

	std::string stderr_text;
};

class ValgrindFindingTest : public ValgrindFinding<valgrind_finding> {};

TEST_P(ValgrindFindingTest, LosesTheExecAfterTheMainThreadExited)
{
	expect_finding("exec-zombie-leader-check", GetParam().tool, GetParam().err);
	EXPECT_EQ(stderr_text.find("OK: "), std::string::npos) << stderr_text;
	EXPECT_EQ(stderr_text.find("FAIL: "), std::string::npos) << stderr_text;
}

// Findings for exec-ptrace-check, not passes. With its child under
// valgrind 3.19 too, the exec stop's message names a thread other than
// the one the tracer saw call execv (valgrind's exec from a thread is not
// the guest thread's own): FAIL. proot 5.1 answers PTRACE_SEIZE of its
// tracee's child with ESRCH, which is no refusal of tracing but a broken
// ptrace: the check could not run, status 1, no skip.
struct ptrace_finding {
	const char *name;
	std::vector<std::string> before; // the tool and its options
	const char *err;                 // a pattern that stderr must hold
};

class PtraceFindingTest : public testing::TestWithParam<ptrace_finding> {};

TEST_P(PtraceFindingTest, NeverPasses)
{
	const ptrace_finding &c = GetParam();
	const check &k = check_named("exec-ptrace-check");
	if (!have_tool(c.before[0].c_str()))
		SKIP_OR_FAIL(c.before[0] + " is not installed");
	std::vector<std::string> argv = c.before;
	argv.push_back(program_path(k));
	child_result r = run_tool(argv);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << c.before[0] << ": " << describe(r);
	EXPECT_EQ(r.err.find("OK: "), std::string::npos) << r.err;
	EXPECT_TRUE(std::regex_search(r.err, std::regex(c.err))) << r.err;
	EXPECT_EQ(describe(r), "exit 1") << r.err;
}

const ptrace_finding ptrace_findings[] = {
	{ "MemcheckWithItsChild", { "valgrind", "--tool=memcheck", "-q", "--trace-children=yes" },
	  "^FAIL: the exec stop's former thread ID is [0-9]+, expected thread [0-9]+, the one "
	  "that called execv\n$" },
	{ "Proot", { "proot" }, R"((^|\n)ptrace\(PTRACE_SEIZE\)\n: No such process\n)" },
};

std::string ptrace_finding_name(const testing::TestParamInfo<ptrace_finding> &info)
{
	return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Tools, PtraceFindingTest, testing::ValuesIn(ptrace_findings),
    ptrace_finding_name);

const valgrind_finding valgrind_findings[] = {
	{ "Memcheck", "memcheck", "execveat\n: No such file or directory\n" },
	{ "Drd", "drd", "execveat\n: No such file or directory\n" },
	{ "Helgrind", "helgrind", "execveat\n: No such file or directory\n" },
};

std::string valgrind_finding_name(const testing::TestParamInfo<valgrind_finding> &info)
{
	return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Findings, ValgrindFindingTest, testing::ValuesIn(valgrind_findings),
    valgrind_finding_name);

// A finding, not a pass: under valgrind's default scheduler (3.19,
// --fair-sched=no) exec-blocked-check's spinner, which never blocks, takes
// the one lock valgrind runs threads under back as soon as its timeslice
// ends, and on a loaded machine the main thread may not get it again before
// the loop's 5-second bound: measured, 6 of 8 runs at once said the loop
// ended before the exec, and exited 1; the other two passed. Whichever it
// is, it is one of these two ends and never a wrong verdict; with
// --fair-sched=yes (the rows above) every run passed. Run alone it mostly
// passes; the test asks only that each run ends one of the two ways.
TEST(PlatformFindingTest, ValgrindsDefaultLockMayStarveTheExecBehindTheSpinner)
{
	const check &k = check_named("exec-blocked-check");
	if (!have_tool("valgrind"))
		SKIP_OR_FAIL("valgrind is not installed");
	std::vector<std::string> argv = under_valgrind("memcheck", k);
	argv.insert(argv.begin() + 3, "--fair-sched=no");
	for (int run = 0; run < 2; run++) {
		child_result r = run_tool(argv);
		ASSERT_EQ(r.exec_errno, 0) << "could not run valgrind: " << describe(r);
		EXPECT_EQ(r.out, k.progress);
		std::string id = std::to_string(r.pid);
		bool passed = describe(r) == "exit 0" &&
		    std::regex_match(r.err, std::regex(k.ok_pattern(id) + "\n"));
		// Starved, the exec comes after one worker's bound: the
		// spinner's as a rule, and on a loaded machine the reader's or
		// another's first; each is "nothing was checked", never a pass.
		bool starved = describe(r) == "exit 1" &&
		    std::regex_match(r.err, std::regex("exec-blocked-check: a thread held in "
			"(a busy loop|read|sigsuspend|futex|nanosleep|poll) left it before the exec"
			"( \\([A-Za-z ]+\\))?: nothing was checked\n"));
		EXPECT_TRUE(passed || starved) << describe(r) << "\n" << r.err;
	}
}

// Findings, not passes: valgrind 3.19 (memcheck, helgrind and drd alike)
// runs exec-signals-check's exec, but the new image finds neither the
// SIGURG pending for the process nor the SIGWINCH pending for the exec'ing
// thread: valgrind takes every signal it can into its own hands and does
// not hand the pending ones on to the new image. Everything else (the
// mask, the actions, the alternate stack, the IDs) is right, and the check
// says FAIL with status 1. If one of these starts to fail, valgrind has
// changed: check the docs' finding again.
class ValgrindSignalsFindingTest : public ValgrindFinding<valgrind_finding> {};

TEST_P(ValgrindSignalsFindingTest, LosesThePendingSignals)
{
	expect_finding("exec-signals-check", GetParam().tool, GetParam().err);
}

// Each tool loses both pending signals alike.
const char *const pending_signals_lost = "FAIL: exec from thread \\d+: SIGURG not pending "
    "\\(expected pending\\); SIGWINCH not pending \\(expected pending\\)\n";

const valgrind_finding valgrind_signals_findings[] = {
	{ "Memcheck", "memcheck", pending_signals_lost },
	{ "Helgrind", "helgrind", pending_signals_lost },
	{ "Drd", "drd", pending_signals_lost },
};

INSTANTIATE_TEST_SUITE_P(Findings, ValgrindSignalsFindingTest,
    testing::ValuesIn(valgrind_signals_findings), valgrind_finding_name);
#endif

} // namespace

namespace {

#ifndef EXEC_CHECKS_SANITIZED
// Findings, not passes: valgrind 3.19 (memcheck, drd and helgrind alike)
// answers exec-failed-check's execveat of a memfd without execute
// permission, and of one that no loader accepts, with ENOENT, where the
// kernel gives EACCES and ENOEXEC: it carries the exec out by the memfd's
// name in /proc/self/fd, which it then fails to find. The check says FAIL
// for the first and stops. If this starts to fail, valgrind has changed:
// check the docs' finding again.
class ValgrindFailedExecFindingTest : public ValgrindFinding<const char *> {};

TEST_P(ValgrindFailedExecFindingTest, AnswersEnoentForAMemfd)
{
	expect_finding("exec-failed-check", GetParam(), "FAIL: exec of a file without execute "
	    "permission returned -1 \\(errno ENOENT\\), expected -1 with EACCES\n");
}

INSTANTIATE_TEST_SUITE_P(Findings, ValgrindFailedExecFindingTest,
    testing::Values("memcheck", "drd", "helgrind"));
#endif


#ifndef EXEC_CHECKS_SANITIZED
// A finding of the tools', not of the platform: valgrind 3.19's helgrind
// and drd do not model robust mutexes. helgrind reports the holder's end in
// the exec, holding the mutex (the situation the check makes), and both
// take the waiter's EOWNERDEAD for a failed lock and its unlock for one of
// a mutex it does not hold; the verdict is the kernel's release all the
// same, and OK. Pinned, so that the rows that expect no report leave these
// two out for a reason and see it if the tools change.
struct robust_tool_finding {
	const char *name;
	const char *tool;
	std::vector<const char *> reports; // each in the tool's output
};

const robust_tool_finding robust_tool_findings[] = {
	{ "Helgrind", "helgrind", { "Exiting thread still holds 1 lock",
	    "call to pthread_mutex_timedlock failed", "unlocked a not-locked lock" } },
	{ "Drd", "drd", { "Mutex not locked" } },
};

class ValgrindRobustFindingTest : public testing::TestWithParam<robust_tool_finding> {};

TEST_P(ValgrindRobustFindingTest, ReportsTheRobustMutexYetPasses)
{
	const robust_tool_finding &c = GetParam();
	if (!have_tool("valgrind"))
		SKIP_OR_FAIL("valgrind is not installed");
	const check &k = check_named("exec-robust-check");
	child_result r = run_tool(under_valgrind(c.tool, k));
	ASSERT_EQ(r.exec_errno, 0) << "could not run valgrind: " << describe(r);
	EXPECT_EQ(r.out, k.progress);
	for (const char *report : c.reports)
		EXPECT_NE(r.err.find(report), std::string::npos) << report << " in:\n" << r.err;
	EXPECT_TRUE(std::regex_search(r.err, std::regex("(^|\n)" + k.ok_pattern("[0-9]+") + "\n")))
	    << r.err;
	EXPECT_EQ(describe(r), "exit 0") << r.err;
}

INSTANTIATE_TEST_SUITE_P(Findings, ValgrindRobustFindingTest,
    testing::ValuesIn(robust_tool_findings),
    [](const testing::TestParamInfo<robust_tool_finding> &info) { return info.param.name; });
#endif

// A finding, not a pass: proot 5.1 does not follow an exec made by a thread
// other than the main thread. The new image dies of SIGSEGV before it prints
// a verdict, proot says so with -v 1, and proot itself then exits 0. The
// program never says OK there; a harness that reads only proot's status
// would read a pass, one that reads standard error sees no verdict. Every
// check whose exec is made by a worker meets it: the companion; the exec
// after the main thread exited; the two racing execs, neither of whose
// images says anything; the signal state's exec; the timers' exec; the
// real exec after exec-failed-check's failed ones (which fail as they
// should); and the exec that exec-children-check's children must outlive.
// If a row starts to fail, proot has changed: check the docs' finding again.
class ProotFindingTest : public testing::TestWithParam<const check *> {};

// proot ends with the status of the last process it traced: 0, the lost
// image's first process's, but for exec-children-check, whose children see
// the lost image's end of their socket close and end last, with status 1.
// Neither status is a verdict.
std::string proot_status_of(const check &k)
{
	return k.name == std::string("exec-children-check") ? "exit 1" : "exit 0";
}

TEST_P(ProotFindingTest, LosesTheExecFromAWorkerAndExitsZero)
{
	const check &k = *GetParam();
	if (!have_tool("proot"))
		SKIP_OR_FAIL("proot is not installed");
	child_result r = run_tool({ "proot", "-v", "1", program_path(k) },
	    { "ASAN_OPTIONS=detect_leaks=0" });
	ASSERT_EQ(r.exec_errno, 0) << "could not run proot: " << describe(r);

	EXPECT_EQ(r.out, k.progress + for_check(k, proot_exec_by_path_note));
	EXPECT_EQ(r.err.find("OK: "), std::string::npos) << r.err;
	EXPECT_EQ(r.err.find("FAIL: "), std::string::npos) << r.err;
	EXPECT_TRUE(std::regex_search(r.err, std::regex(
	    R"(proot info: pid \d+: terminated with signal 11\n)"))) << r.err;
	EXPECT_EQ(describe(r), proot_status_of(k)) << "proot now hands the status on:\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(Findings, ProotFindingTest,
    testing::Values(&check_named("exec-nonleader-check"), &check_named("exec-zombie-leader-check"),
	&check_named("exec-race-check"), &check_named("exec-signals-check"),
	&check_named("exec-failed-check"), &check_named("exec-timers-check"),
	&check_named("exec-children-check")),
    check_test_name);

} // namespace
