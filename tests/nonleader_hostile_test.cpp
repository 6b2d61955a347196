// On a platform that breaks the guarantee or keeps the check from running,
// exec-nonleader-check never ends with status 0, and ends in bounded time:
// a thread of the launcher's image left alive after worker 1's exec (the
// main thread among them) says FAIL, and so does an ID probe that was made
// up; a denied probe or exec is reported as the call that failed, and a
// sleeper that ends or wakes before the exec says that nothing was checked,
// with /proc mounted or not.

#include "hostile_platform.h"

namespace {

const char *const progress = "Creating thread 0\nCreating thread 1\n";
const char *const woke_early =
    "exec-nonleader-check: a sleeping thread woke before the exec: nothing was checked\n";
const char *const ended_early =
    "exec-nonleader-check: a sleeping thread ended before the exec: nothing was checked\n";
const char *const outlived = "FAIL: thread [0-9]+ outlived the exec of Parent PID {pid}\n";

const hostile_case nonleader_hostile_cases[] = {
	// The exec ends worker 0 but never finishes: the main thread is left,
	// wakes, and names itself.
	{ "ExecHangsWithMainThreadLeft", hostile_case::preload, { EXEC_HANGS_LIB }, {},
	  progress, "FAIL: thread {pid} outlived the exec of Parent PID {pid}\n", 5500, 9000 },
	// A sandbox that kills a thread entering its sleep: the main thread
	// and worker 0 die, and worker 1 would exec alone.
	{ "SleepersKilledEnteringTheSleep", hostile_case::seccomp, { "kill-thread", "pselect6" }, {},
	  progress, ended_early, 0, 3000 },
#ifndef EXEC_TID_CHECK_SANITIZED
	// A sanitizer's run time cannot start without /proc.
	{ "SleepersKilledWithoutProc", hostile_case::seccomp, { "kill-thread", "pselect6" }, {},
	  progress, ended_early, 0, 3000, "exit 1", true },
#endif
	{ "SleepDenied", hostile_case::seccomp, { "errno", "pselect6" }, {},
	  "{some progress}", woke_early, 0, 3000 },
	// The main thread notes its ID before it starts any thread.
	{ "GettidDeniedInLauncher", hostile_case::seccomp, { "errno", "gettid" }, {},
	  "", "gettid\n: Operation not permitted\n", 0, 3000 },
	// The verifier would have compared -1 with -1 and said OK.
	{ "GettidDeniedInVerifier", hostile_case::seccomp, { "errno", "gettid" }, { "-1", "1" },
	  "", "gettid\n: Operation not permitted\n", 0, 3000 },
	{ "GetpidDenied", hostile_case::seccomp, { "errno", "getpid" }, {},
	  "", "getpid\n: Operation not permitted\n", 0, 3000 },
	{ "GetpidDeniedInVerifier", hostile_case::seccomp, { "errno", "getpid" }, { "{pid}", "1" },
	  "", "getpid\n: Operation not permitted\n", 0, 3000 },
	// The main thread's probe is the first gettid and it is the only
	// thread then: the process dies of the kill, a status that is not 0.
	{ "LauncherKilledAtGettid", hostile_case::seccomp, { "kill-thread", "gettid" }, {},
	  "", "", 0, 3000, "signal 31" },
#ifndef EXEC_TID_CHECK_SANITIZED
	// Made-up IDs: the main thread's ID must also be the process ID, in
	// the launcher and in the new image.
	{ "GettidMadeUp", hostile_case::strace, { "-e", "inject=gettid:retval=42" }, {},
	  "", "FAIL: main thread ID 42 != process ID {pid}\n", 0, 3000 },
	{ "GetpidMadeUp", hostile_case::strace, { "-e", "inject=getpid:retval=42" }, {},
	  "", "FAIL: main thread ID {pid} != process ID 42\n", 0, 3000 },
	{ "GetpidMadeUpInVerifier", hostile_case::preload, { FAKE_IDS_LIB, "FAKE_GETPID=42" },
	  { "{pid}", "1" }, "",
	  "FAIL: exec from thread 1 runs as thread {pid} of process 42, not as Parent PID {pid}\n",
	  0, 3000 },
	{ "GettidMadeUpInVerifier", hostile_case::preload, { FAKE_IDS_LIB, "FAKE_GETTID=42" },
	  { "{pid}", "1" }, "",
	  "FAIL: exec from thread 1 runs as thread 42 of process {pid}, not as Parent PID {pid}\n",
	  0, 3000 },
#endif
	// Only worker 1 dies, in the exec: the main thread and worker 0
	// outlive it.
	{ "WorkerKilledAtExec", hostile_case::seccomp, { "kill-thread", "exec" }, {},
	  progress, outlived, 5500, 9000 },
	{ "ExecDenied", hostile_case::seccomp, { "errno", "exec" }, {},
	  progress, "execveat\n: Operation not permitted\n", 0, 3000 },
	{ "ExecByPathDenied", hostile_case::seccomp, { "enosys", "exec" }, {},
	  progress, "execv\n: Function not implemented\n", 0, 3000 },
#ifndef EXEC_TID_CHECK_SANITIZED
	{ "StartedThroughClosedDescriptorWithoutProc", hostile_case::direct, {}, {},
	  progress,
	  "execv\n: No such file or directory\n"
	  "exec-nonleader-check: started through a file descriptor that its exec closed, "
	  "so the program cannot run itself again: start it by its path\n",
	  0, 3000, "exit 1", true, true },
#endif
	// The sleepers' select returns early while worker 1 dawdles before
	// its exec (and the main thread's probe waits a second for a sleeper
	// that does not exist yet).
	{ "SleepCutShort", hostile_case::preload, { FAST_CLOCK_LIB }, {},
	  progress, woke_early, 900, 2900 },
	// strace holds worker 1's exec for seven seconds, past the sleep and
	// the second of grace.
	{ "ExecStalledPastTheSleep", hostile_case::strace,
	  { "-e", "inject=execve,execveat:delay_enter=7000000:when=1" }, {},
	  progress, outlived, 5500, 9000 },
	// The exec is held past a sleeper's report, and the reporting
	// sleeper's end past the exec's: the exec completes after all, and
	// the new image must not pass a run that has already said FAIL.
	{ "ExecCompletesAfterTheReport", hostile_case::strace,
	  { "-e", "inject=execve,execveat:delay_enter=6300000:when=1",
	    "-e", "inject=exit_group:delay_enter=1000000" }, {},
	  progress,
	  "FAIL: thread [0-9]+ outlived the exec of Parent PID {pid}\n"
	  "exec-nonleader-check: the exec completed only after a sleeping thread had "
	  "reported it: nothing was checked\n", 6000, 10000 },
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
