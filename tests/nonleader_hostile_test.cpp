// On a platform that breaks the guarantee or keeps the check from running,
// exec-nonleader-check never ends with status 0, and ends in bounded time:
// a thread of the launcher's image left alive after worker 1's exec (the
// main thread among them) says FAIL, a denied probe or exec is reported as
// the call that failed, and a sleeper that wakes before the exec says that
// nothing was checked.

#include "hostile_platform.h"

namespace {

const char *const progress = "Creating thread 0\nCreating thread 1\n";
const char *const woke_early =
    "exec-nonleader-check: a sleeping thread woke before the exec: nothing was checked\n";
const char *const outlived = "FAIL: thread [0-9]+ outlived the exec of Parent PID {pid}\n";

const hostile_case nonleader_hostile_cases[] = {
	// The exec ends worker 0 but never finishes: the main thread is left,
	// wakes, and names itself.
	{ "ExecHangsWithMainThreadLeft", hostile_case::preload, { EXEC_HANGS_LIB }, {},
	  progress, "FAIL: thread {pid} outlived the exec of Parent PID {pid}\n", 5500, 9000 },
	// The main thread notes its ID before it starts any thread.
	{ "GettidDeniedInLauncher", hostile_case::seccomp, { "errno", "gettid" }, {},
	  "", "gettid\n: Operation not permitted\n", 0, 3000 },
	// The verifier would have compared -1 with -1 and said OK.
	{ "GettidDeniedInVerifier", hostile_case::seccomp, { "errno", "gettid" }, { "-1", "1" },
	  "", "gettid\n: Operation not permitted\n", 0, 3000 },
	{ "GetpidDenied", hostile_case::seccomp, { "errno", "getpid" }, {},
	  progress, "getpid\n: Operation not permitted\n", 0, 3000 },
	{ "GetpidDeniedInVerifier", hostile_case::seccomp, { "errno", "getpid" }, { "{pid}", "1" },
	  "", "getpid\n: Operation not permitted\n", 0, 3000 },
	// The main thread's probe is the first gettid and it is the only
	// thread then: the process dies of the kill, a status that is not 0.
	{ "LauncherKilledAtGettid", hostile_case::seccomp, { "kill-thread", "gettid" }, {},
	  "", "", 0, 3000, "signal 31" },
	// Only worker 1 dies, in the exec: the main thread and worker 0
	// outlive it.
	{ "WorkerKilledAtExecve", hostile_case::seccomp, { "kill-thread", "execve" }, {},
	  progress, outlived, 5500, 9000 },
	{ "ExecveDenied", hostile_case::seccomp, { "errno", "execve" }, {},
	  progress, "execv\n: Operation not permitted\n", 0, 3000 },
	// The sleepers' select returns early while worker 1 dawdles before
	// its exec (and the main thread's probe waits a second for a sleeper
	// that does not exist yet).
	{ "SleepCutShort", hostile_case::preload, { FAST_CLOCK_LIB }, {},
	  progress, woke_early, 900, 2900 },
	// strace holds worker 1's execve for seven seconds, past the sleep and
	// the second of grace.
	{ "ExecStalledPastTheSleep", hostile_case::strace,
	  { "-e", "inject=execve:delay_enter=7000000:when=1" }, {},
	  progress, outlived, 5500, 9000 },
#ifndef EXEC_TID_CHECK_SANITIZED
	// A sanitizer's runtime makes gettid calls of its own, one of which
	// would take the injected fault: not a build this row applies to.
	// The launcher's probe fails and the verifier's would work: not a
	// broken guarantee, a check that could not run.
	{ "FirstProbeFails", hostile_case::strace,
	  { "-e", "inject=gettid:error=ENOSYS:when=1" }, {},
	  "", "gettid\n: Function not implemented\n", 0, 3000 },
#endif
};

INSTANTIATE_TEST_SUITE_P(Platforms, HostilePlatformTest,
    testing::ValuesIn(nonleader_hostile_cases), hostile_case_name);

} // namespace
