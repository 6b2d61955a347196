// On a platform that breaks the guarantee or keeps the check from running,
// a check never ends with status 0: it says FAIL when the exec left another
// thread of the launcher's image alive or an ID probe was made up, reports
// the failed call when a probe or the exec is denied, says that nothing was
// checked when a sleeper ended or woke before the exec, and ends within a
// few seconds in every case, with /proc mounted or not.

#include "hostile_platform.h"

#include <sys/syscall.h>

namespace {

const char *const woke_early =
    "{check}: a sleeping thread woke before the exec: nothing was checked\n";
const char *const ended_early =
    "{check}: a sleeping thread ended before the exec: nothing was checked\n";
const char *const outlived = "FAIL: thread [0-9]+ outlived the exec of Parent PID {pid}\n";

// The platforms every check whose workers sleep in select meets the same
// way; exec-blocked-check meets them in each of its waits instead.
const hostile_case sleep_hostile_cases[] = {
	// A sandbox that kills a thread entering its sleep (libseccomp's
	// SCMP_ACT_KILL): the exec would run with no other thread alive.
	{ "SleepersKilledEnteringTheSleep", hostile_case::seccomp, { "kill-thread", "pselect6" }, {},
	  "{progress}", ended_early, 0, 3000 },
#ifndef EXEC_TID_CHECK_SANITIZED
	// A sanitizer's run time cannot start without /proc.
	{ "SleepersKilledWithoutProc", hostile_case::seccomp, { "kill-thread", "pselect6" }, {},
	  "{progress}", ended_early, 0, 3000, "exit 1", true },
#endif
	// A sandbox that denies the sleep: the first sleeper back ends the
	// run, perhaps before the main thread has announced worker 1.
	{ "SleepDenied", hostile_case::seccomp, { "errno", "pselect6" }, {},
	  "{some progress}", woke_early, 0, 3000 },
};

// The platforms every check meets the same way.
const hostile_case hostile_cases[] = {
#ifndef EXEC_TID_CHECK_SANITIZED
	// A sanitizer's run time makes gettid calls of its own, which these
	// faults would hit first: not a build they apply to.
	// The launcher's probe fails and the verifier's would work: not a
	// broken guarantee, a check that could not run.
	{ "FirstProbeFails", hostile_case::strace,
	  { "-e", "inject=gettid:error=ENOSYS:when=1" }, {},
	  "{before first probe}", "gettid\n: Function not implemented\n", 0, 3000 },
	// Made-up IDs that would agree with each other: the main thread's ID
	// is also the process ID, and both are asked for, in the launcher
	// and in the new image.
	{ "GettidMadeUp", hostile_case::strace, { "-e", "inject=gettid:retval=42" }, {},
	  "{before first probe}", "FAIL: main thread ID 42 != process ID {pid}\n", 0, 3000 },
	{ "GetpidMadeUp", hostile_case::strace, { "-e", "inject=getpid:retval=42" }, {},
	  "{before first probe}", "FAIL: main thread ID {pid} != process ID 42\n", 0, 3000 },
#endif
	// Only the thread that makes the exec dies, in the exec: the
	// sleepers outlive it.
	{ "ExecingThreadKilledAtExec", hostile_case::seccomp, { "kill-thread", "exec" }, {},
	  "{progress}", outlived, 5500, 9000 },
	// A real failed exec, with no shim in the way.
	{ "ExecDenied", hostile_case::seccomp, { "errno", "exec" }, {},
	  "{progress}", "execveat\n: Operation not permitted\n", 0, 3000 },
	// No exec of a descriptor (as under qemu-user): the exec by path is
	// made, and its failure reported.
	{ "ExecByPathDenied", hostile_case::seccomp, { "enosys", "exec" }, {},
	  "{progress}", "execv\n: Function not implemented\n", 0, 3000 },
#ifndef EXEC_TID_CHECK_SANITIZED
	// Started through a descriptor that its exec closed, where the
	// running file cannot be reached through /proc: the path the kernel
	// gave leads nowhere, and the report says why.
	{ "StartedThroughClosedDescriptorWithoutProc", hostile_case::direct, {}, {},
	  "{progress}",
	  "execv\n: No such file or directory\n"
	  "{check}: started through a file descriptor that its exec closed, "
	  "so the program cannot run itself again: start it by its path\n",
	  0, 3000, "exit 1", true, true },
#endif
	// strace holds the re-exec (the first exec it sees the check make)
	// for seven seconds, past the sleep and the second of grace.
	{ "ExecStalledPastTheSleep", hostile_case::strace,
	  { "-e", "inject=execve,execveat:delay_enter=7000000:when=1" }, {},
	  "{progress}", outlived, 5500, 9000 },
	// The exec is held past a sleeper's report, and the reporting
	// sleeper's end past the exec's: the exec completes after all, and
	// the new image must not pass a run that has already said FAIL.
	{ "ExecCompletesAfterTheReport", hostile_case::strace,
	  { "-e", "inject=execve,execveat:delay_enter=6300000:when=1",
	    "-e", "inject=exit_group:delay_enter=1000000" }, {},
	  "{progress}",
	  "FAIL: thread [0-9]+ outlived the exec of Parent PID {pid}\n"
	  "{check}: the exec completed only after a sleeping thread had reported it: "
	  "nothing was checked\n", 6000, 10000 },
};

// exec-tid-check's main thread makes the exec, and its verifier takes one ID.
const hostile_case tid_hostile_cases[] = {
	// The verdict alone looks right; the sleepers that outlive the exec
	// are what gives the broken exec away, a second after they wake.
	{ "ExecKeepsOtherThreads", hostile_case::preload, { EXEC_KEEPS_THREADS_LIB }, {},
	  "{progress}",
	  "OK: Parent PID {pid} == Parent PID {pid}\n"
	  "FAIL: thread [0-9]+ outlived the exec of Parent PID {pid}\n",
	  5500, 9000 },
#ifndef EXEC_TID_CHECK_SANITIZED
	// A sanitizer's run time makes gettid calls of its own, which this
	// fault would hit first.
	{ "GettidDeniedInLauncher", hostile_case::seccomp, { "errno", "gettid" }, {},
	  "{progress}", "gettid\n: Operation not permitted\n", 0, 3000 },
	// The verifier would have compared -1 with -1 and said OK.
	{ "GettidDeniedInVerifier", hostile_case::seccomp, { "errno", "gettid" }, { "-1" },
	  "", "gettid\n: Operation not permitted\n", 0, 3000 },
	// Only the main thread dies, at its probe: the exec never comes.
	{ "LauncherKilledAtGettid", hostile_case::seccomp, { "kill-thread", "gettid" }, {},
	  "{progress}", woke_early, 4500, 8000 },
	{ "GettidMadeUpInVerifier", hostile_case::preload, { FAKE_IDS_LIB, "FAKE_GETTID=42" },
	  { "42" }, "", "FAIL: main thread ID 42 != process ID {pid}\n", 0, 3000 },
#endif
	// The sleepers' select returns early while the launcher dawdles.
	{ "SleepCutShort", hostile_case::preload, { FAST_CLOCK_LIB }, {},
	  "{progress}", woke_early, 0, 1900 },
};

// exec-nonleader-check's worker 1 makes the exec, its main thread probes its
// IDs before it starts any thread, and its verifier takes two IDs.
const hostile_case nonleader_hostile_cases[] = {
	// The exec ends worker 0 but never finishes: the main thread is left,
	// wakes, and names itself.
	{ "ExecHangsWithMainThreadLeft", hostile_case::preload, { EXEC_HANGS_LIB }, {},
	  "{progress}", "FAIL: thread {pid} outlived the exec of Parent PID {pid}\n", 5500, 9000 },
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
	{ "GetpidMadeUpInVerifier", hostile_case::preload, { FAKE_IDS_LIB, "FAKE_GETPID=42" },
	  { "{pid}", "1" }, "",
	  "FAIL: exec from thread 1 runs as thread {pid} of process 42, not as Parent PID {pid}\n",
	  0, 3000 },
	{ "GettidMadeUpInVerifier", hostile_case::preload, { FAKE_IDS_LIB, "FAKE_GETTID=42" },
	  { "{pid}", "1" }, "",
	  "FAIL: exec from thread 1 runs as thread 42 of process {pid}, not as Parent PID {pid}\n",
	  0, 3000 },
#endif
	// The sleepers' select returns early while worker 1 dawdles before
	// its exec (and the main thread's probe waits a second for a sleeper
	// that does not exist yet).
	{ "SleepCutShort", hostile_case::preload, { FAST_CLOCK_LIB }, {},
	  "{progress}", woke_early, 900, 2900 },
};

// exec-zombie-leader-check's main thread probes its IDs before it starts any
// thread and then exits; worker 1 makes the exec, and its verifier takes two
// IDs.
const hostile_case zombie_leader_hostile_cases[] = {
	{ "GettidDeniedInLauncher", hostile_case::seccomp, { "errno", "gettid" }, {},
	  "", "gettid\n: Operation not permitted\n", 0, 3000 },
	// The verifier would have compared -1 with -1 and said OK.
	{ "GettidDeniedInVerifier", hostile_case::seccomp, { "errno", "gettid" }, { "-1", "1" },
	  "", "gettid\n: Operation not permitted\n", 0, 3000 },
	{ "GetpidDenied", hostile_case::seccomp, { "errno", "getpid" }, {},
	  "", "getpid\n: Operation not permitted\n", 0, 3000 },
	{ "GetpidDeniedInVerifier", hostile_case::seccomp, { "errno", "getpid" }, { "{pid}", "1" },
	  "", "getpid\n: Operation not permitted\n", 0, 3000 },
	{ "LauncherKilledAtGettid", hostile_case::seccomp, { "kill-thread", "gettid" }, {},
	  "", "", 0, 3000, "signal 31" },
#ifndef EXEC_TID_CHECK_SANITIZED
	{ "GetpidMadeUpInVerifier", hostile_case::preload, { FAKE_IDS_LIB, "FAKE_GETPID=42" },
	  { "{pid}", "1" }, "",
	  "FAIL: exec from thread 1 after the main thread exited runs as thread {pid} of "
	  "process 42, not as Parent PID {pid}\n",
	  0, 3000 },
	{ "GettidMadeUpInVerifier", hostile_case::preload, { FAKE_IDS_LIB, "FAKE_GETTID=42" },
	  { "{pid}", "1" }, "",
	  "FAIL: exec from thread 1 after the main thread exited runs as thread 42 of "
	  "process {pid}, not as Parent PID {pid}\n",
	  0, 3000 },
	// The right IDs, in a process that is still the zombie its old main
	// thread was (tests/fixtures/zombie_proc.c).
	{ "NewImageIsAZombie", hostile_case::preload, { ZOMBIE_PROC_LIB, "ZOMBIE_PROC=state" },
	  { "{pid}", "1" }, "",
	  "FAIL: exec from thread 1 after the main thread exited leaves Parent PID {pid} "
	  "with task state Z, not a live main thread\n",
	  0, 3000 },
	{ "NewImageHasNoFile", hostile_case::preload, { ZOMBIE_PROC_LIB, "ZOMBIE_PROC=exe" },
	  { "{pid}", "1" }, "",
	  "FAIL: exec from thread 1 after the main thread exited leaves Parent PID {pid} "
	  "without a readable /proc/self/exe: No such file or directory\n",
	  0, 3000 },
#endif
	// Worker 0's select returns early while worker 1 dawdles before its
	// exec.
	{ "SleepCutShort", hostile_case::preload, { FAST_CLOCK_LIB }, {},
	  "{progress}", woke_early, 0, 2900 },
};

// exec-blocked-check's main thread probes its IDs before it starts any
// thread, then execs while six workers wait, each in its own way.
const hostile_case blocked_hostile_cases[] = {
	// A sandbox that kills a thread entering its wait.
	{ "PollerKilledEnteringThePoll", hostile_case::seccomp, { "kill-thread", "poll" }, {},
	  "{progress}", ended_early, 0, 3000 },
	{ "SuspenderKilledEnteringTheSuspend", hostile_case::seccomp,
	  { "kill-thread", "rt_sigsuspend" }, {}, "{progress}", ended_early, 0, 3000 },
#ifndef EXEC_TID_CHECK_SANITIZED
	// Without /proc only the thread library sees the killed thread.
	{ "PollerKilledWithoutProc", hostile_case::seccomp, { "kill-thread", "poll" }, {},
	  "{progress}", ended_early, 0, 3000, "exit 1", true },
	{ "SuspenderKilledWithoutProc", hostile_case::seccomp, { "kill-thread", "rt_sigsuspend" },
	  {}, "{progress}", ended_early, 0, 3000, "exit 1", true },
#endif
	// A sandbox that denies the wait: the thread is back at once and
	// names the call, perhaps before the last worker is announced.
	{ "PollDenied", hostile_case::seccomp, { "errno", "poll" }, {}, "{some progress}",
	  "{check}: a thread held in poll left it before the exec (Operation not permitted): "
	  "nothing was checked\n", 0, 3000 },
	{ "SigsuspendDenied", hostile_case::seccomp, { "errno", "rt_sigsuspend" }, {},
	  "{some progress}",
	  "{check}: a thread held in sigsuspend left it before the exec (Operation not "
	  "permitted): nothing was checked\n", 0, 3000 },
	// The bound of the waits that have no timeout cannot be set up.
	{ "TimerDenied", hostile_case::seccomp, { "errno", "timer_create" }, {}, "{some progress}",
	  "timer_create\n: Operation not permitted\n", 0, 3000 },
	// The exec runs the new image in place and leaves every worker in its
	// wait: the verdict alone looks right, and the first worker whose
	// bound ends gives the broken exec away a second later.
	{ "ExecKeepsOtherThreads", hostile_case::preload, { EXEC_KEEPS_THREADS_LIB }, {},
	  "{progress}",
	  "OK: exec ended 6 threads blocked in futex, read, nanosleep, poll, sigsuspend and a "
	  "loop; runs as Parent PID {pid}\n"
	  "FAIL: thread [0-9]+ outlived the exec of Parent PID {pid}\n",
	  5500, 9000 },
	// It ends all the others but leaves the one blocked in read, or the
	// one spinning in user space: each alone is caught.
	{ "ExecKeepsTheReader", hostile_case::preload,
	  { EXEC_KEEPS_THREADS_LIB, "EXEC_KEEPS_ONLY=" + std::to_string(SYS_read) }, {},
	  "{progress}",
	  "OK: exec ended 6 threads blocked in futex, read, nanosleep, poll, sigsuspend and a "
	  "loop; runs as Parent PID {pid}\n"
	  "FAIL: thread [0-9]+ outlived the exec of Parent PID {pid}\n",
	  5500, 9000 },
	{ "ExecKeepsTheSpinner", hostile_case::preload,
	  { EXEC_KEEPS_THREADS_LIB, "EXEC_KEEPS_ONLY=running" }, {},
	  "{progress}",
	  "OK: exec ended 6 threads blocked in futex, read, nanosleep, poll, sigsuspend and a "
	  "loop; runs as Parent PID {pid}\n"
	  "FAIL: thread [0-9]+ outlived the exec of Parent PID {pid}\n",
	  5500, 9000 },
	{ "ExecKeepsTheFutexWaiter", hostile_case::preload,
	  { EXEC_KEEPS_THREADS_LIB, "EXEC_KEEPS_ONLY=" + std::to_string(SYS_futex) }, {},
	  "{progress}",
	  "OK: exec ended 6 threads blocked in futex, read, nanosleep, poll, sigsuspend and a "
	  "loop; runs as Parent PID {pid}\n"
	  "FAIL: thread [0-9]+ outlived the exec of Parent PID {pid}\n",
	  5500, 9000 },
	// The main thread notes its ID before it starts any thread.
	{ "GettidDeniedInLauncher", hostile_case::seccomp, { "errno", "gettid" }, {},
	  "", "gettid\n: Operation not permitted\n", 0, 3000 },
	{ "GettidDeniedInVerifier", hostile_case::seccomp, { "errno", "gettid" }, { "-1" },
	  "", "gettid\n: Operation not permitted\n", 0, 3000 },
	{ "LauncherKilledAtGettid", hostile_case::seccomp, { "kill-thread", "gettid" }, {},
	  "", "", 0, 3000, "signal 31" },
#ifndef EXEC_TID_CHECK_SANITIZED
	{ "GettidMadeUpInVerifier", hostile_case::preload, { FAKE_IDS_LIB, "FAKE_GETTID=42" },
	  { "42" }, "", "FAIL: main thread ID 42 != process ID {pid}\n", 0, 3000 },
#endif
};

INSTANTIATE_TEST_SUITE_P(Platforms, HostilePlatformTest,
    testing::ValuesIn(for_every_check_but("exec-blocked-check", sleep_hostile_cases) +
	for_check_named("exec-blocked-check", blocked_hostile_cases) +
	for_every_check(hostile_cases) +
	for_check_named("exec-tid-check", tid_hostile_cases) +
	for_check_named("exec-nonleader-check", nonleader_hostile_cases) +
	for_check_named("exec-zombie-leader-check", zombie_leader_hostile_cases)),
    row_name<hostile_case>);

} // namespace
