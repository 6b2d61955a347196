// On a platform that breaks the guarantee or keeps the check from running,
// the check never ends with status 0: it says FAIL when the exec left other
// threads alive, reports the failed call when the thread-ID probe or the
// exec is denied, says that nothing was checked when a sleeper woke before
// the exec, and ends within a few seconds in every case.

#include "hostile_platform.h"

namespace {

const char *const progress = "Creating thread 0\nCreating thread 1\n";
const char *const woke_early =
    "exec-tid-check: a sleeping thread woke before the exec: nothing was checked\n";
const char *const outlived = "FAIL: thread [0-9]+ outlived the exec of Parent PID {pid}\n";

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
	// The sleepers' select returns early while the launcher dawdles.
	{ "SleepCutShort", hostile_case::preload, { FAST_CLOCK_LIB }, {},
	  progress, woke_early, 0, 1900 },
	// strace holds the re-exec (the first execve it sees the check make)
	// for seven seconds, past the sleep and the second of grace.
	{ "ExecStalledPastTheSleep", hostile_case::strace,
	  { "-e", "inject=execve:delay_enter=7000000:when=1" }, {},
	  progress, outlived, 5500, 9000 },
};

INSTANTIATE_TEST_SUITE_P(Platforms, HostilePlatformTest, testing::ValuesIn(hostile_cases),
    hostile_case_name);

} // namespace
