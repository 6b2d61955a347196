// On a platform that breaks the guarantee or keeps the check from running,
// the check never ends with status 0: it says FAIL when the exec left other
// threads alive, reports the failed call when the thread-ID probe or the
// exec is denied, says that nothing was checked when a sleeper woke before
// the exec, and ends within a few seconds in every case.

#include <gtest/gtest.h>
#include <time.h>

#include <regex>

#include "child.h"

namespace {

const char *const progress = "Creating thread 0\nCreating thread 1\n";
const char *const woke_early =
    "exec-tid-check: a sleeping thread woke before the exec: nothing was checked\n";
const char *const outlived = "FAIL: thread [0-9]+ outlived the exec of Parent PID {pid}\n";

struct hostile_case {
	const char *name;
	enum { preload, seccomp, strace } how;
	std::vector<std::string> with; // the library, the filter, or strace's options
	std::vector<std::string> args; // the program's own; none: the launcher
	const char *out;
	const char *err;               // a pattern; {pid} stands for the check's process ID
	int min_ms, max_ms;            // how long the run may take
};

void PrintTo(const hostile_case &c, std::ostream *os)
{
	*os << c.name;
}

long now_ms()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

std::string regex_escaped(const std::string &text)
{
	static const std::regex special(R"([.^$|()\\[\]{}*+?])");
	return std::regex_replace(text, special, R"(\$&)");
}

class HostilePlatformTest : public testing::TestWithParam<hostile_case> {
protected:
	void SetUp() override
	{
		const hostile_case &c = GetParam();
		if (c.how == hostile_case::strace && !have_tool("strace"))
			SKIP_OR_FAIL("strace is not installed: cannot inject the fault");
		if (c.how == hostile_case::preload && !is_dynamic_program(program_path()))
			SKIP_OR_FAIL(program_path() +
			    " is not dynamically linked: LD_PRELOAD cannot reach it");
	}
};

TEST_P(HostilePlatformTest, NeverPassesAndEndsInTime)
{
	const hostile_case &c = GetParam();
	child_spec job;
	switch (c.how) {
	case hostile_case::preload:
		job.file = program_path();
		job.env = { "LD_PRELOAD=" + c.with[0],
			"ASAN_OPTIONS=verify_asan_link_order=0" };
		break;
	case hostile_case::seccomp:
		job.file = SECCOMP_LAUNCHER;
		job.argv = { job.file };
		break;
	case hostile_case::strace:
		job.file = "strace";
		job.search_path = true;
		job.argv = { "strace", "-f", "-o", "/dev/null" };
		// The leak checker of a sanitized build cannot run under ptrace.
		job.env = { "ASAN_OPTIONS=detect_leaks=0" };
		break;
	}
	if (c.how != hostile_case::preload)
		job.argv.insert(job.argv.end(), c.with.begin(), c.with.end());
	job.argv.push_back(program_path());
	job.argv.insert(job.argv.end(), c.args.begin(), c.args.end());
	job.timeout_ms = 20000;

	long start = now_ms();
	child_result r = run_child(job);
	long took = now_ms() - start;
	ASSERT_EQ(r.exec_errno, 0) << "could not run: " << describe(r);

	// Under strace the check is the tracer's child, whose ID is not known
	// here; elsewhere it is the process started.
	std::string pid = c.how == hostile_case::strace ? "[0-9]+" : std::to_string(r.pid);
	// strace may add complaints of its own about the faults it injects.
	std::string err = r.err;
	if (c.how == hostile_case::strace)
		err = std::regex_replace(err, std::regex("(^|\n)strace: [^\n]*\n"), "$1");
	std::string pattern = regex_escaped(c.err);
	pattern = std::regex_replace(pattern, std::regex(R"(\\\{pid\\\})"), pid);
	pattern = std::regex_replace(pattern, std::regex(R"(\\\[0-9\\\]\\\+)"), "[0-9]+");
	EXPECT_TRUE(std::regex_match(err, std::regex(pattern)))
	    << "expected stderr matching:\n" << c.err << "\nactual:\n" << r.err;
	EXPECT_EQ(r.out, c.out);
	EXPECT_EQ(describe(r), "exit 1");
	EXPECT_GE(took, c.min_ms) << "ended before a sleeper could have woken";
	EXPECT_LE(took, c.max_ms) << "took longer than the bound";
}

const hostile_case hostile_cases[] = {
	// The verdict alone looks right; the sleepers that outlive the exec
	// are what gives the broken exec away, a second after they wake.
	{ "ExecKeepsOtherThreads", hostile_case::preload, { EXEC_KEEPS_THREADS_LIB }, {},
	  progress,
	  "OK: Parent PID {pid} == Parent PID {pid}\n"
	  "FAIL: thread [0-9]+ outlived the exec of Parent PID {pid}\n",
	  5500, 9000 },
#ifndef EXEC_TID_CHECK_SANITIZED
	// A sanitizer's run time makes gettid calls of its own, which these
	// faults would hit first: not a build they apply to.
	{ "GettidDeniedInLauncher", hostile_case::seccomp, { "errno", "gettid" }, {},
	  progress, "gettid\n: Operation not permitted\n", 0, 3000 },
	// The verifier would have compared -1 with -1 and said OK.
	{ "GettidDeniedInVerifier", hostile_case::seccomp, { "errno", "gettid" }, { "-1" },
	  "", "gettid\n: Operation not permitted\n", 0, 3000 },
	// Only the main thread dies, at its probe: the exec never comes.
	{ "LauncherKilledAtGettid", hostile_case::seccomp, { "kill-thread", "gettid" }, {},
	  progress, woke_early, 4500, 8000 },
	// The launcher's probe fails and the verifier's would work: not a
	// broken guarantee, a check that could not run.
	{ "FirstProbeFails", hostile_case::strace,
	  { "-e", "inject=gettid:error=ENOSYS:when=1" }, {},
	  progress, "gettid\n: Function not implemented\n", 0, 3000 },
#endif
	// Only the main thread dies, in the exec: the sleepers outlive it.
	{ "LauncherKilledAtExecve", hostile_case::seccomp, { "kill-thread", "execve" }, {},
	  progress, outlived, 5500, 9000 },
	// A real failed exec, with no shim in the way.
	{ "ExecveDenied", hostile_case::seccomp, { "errno", "execve" }, {},
	  progress, "execv\n: Operation not permitted\n", 0, 3000 },
	// The sleepers' select returns at once while the launcher dawdles.
	{ "SleepCutShort", hostile_case::preload, { FAST_CLOCK_LIB }, {},
	  progress, woke_early, 0, 1900 },
	// strace holds the re-exec (the first execve it sees the check make)
	// for seven seconds, past the sleep and the second of grace.
	{ "ExecStalledPastTheSleep", hostile_case::strace,
	  { "-e", "inject=execve:delay_enter=7000000:when=1" }, {},
	  progress, outlived, 5500, 9000 },
};

INSTANTIATE_TEST_SUITE_P(Platforms, HostilePlatformTest, testing::ValuesIn(hostile_cases),
    [](const testing::TestParamInfo<hostile_case> &info) { return info.param.name; });

} // namespace
