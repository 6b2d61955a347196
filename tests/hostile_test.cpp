// On a platform that breaks the guarantee or keeps the check from running,
// a check never ends with status 0: it says FAIL when the exec left another
// thread of the launcher's image alive or an ID probe was made up, reports
// the failed call when a probe or the exec is denied, says that nothing was
// checked when a sleeper ended or woke before the exec, and ends within a
// few seconds in every case, with /proc mounted or not.

#include "hostile_platform.h"
#include "rows.h"

#include <sys/syscall.h>

#include <deque>
#include <string>
#include <vector>

namespace {

const char *const woke_early =
    "{check}: a sleeping thread woke before the exec: nothing was checked\n";
const char *const ended_early =
    "{check}: a sleeping thread ended before the exec: nothing was checked\n";
const char *const outlived = "FAIL: thread [0-9]+ outlived the exec of Parent PID {pid}\n";

// A probe that /proc contradicts: the made-up number and the kernel's own.
const char *const gettid_made_up =
    "FAIL: gettid gives thread {id}, but NSpid in /proc/thread-self/status names thread {pid}\n";
const char *const getpid_made_up =
    "FAIL: getpid gives process {id}, but NStgid in /proc/thread-self/status names process "
    "{pid}\n";
// A tmpfs posing as /proc (hide_proc --lying), met at the first look at it.
const char *const proc_not_procfs =
    "{check}: /proc is not a procfs (filesystem type 0x1021994) but holds thread-self, so "
    "what it says of the threads cannot be believed: nothing was checked\n";

// The message with the made-up number in place of {id}; the rows keep
// pointers to their texts for the whole run. (A sanitized build has none of
// the rows that use it.)
[[maybe_unused]] const char *with_id(const char *message, const char *id)
{
	static std::deque<std::string> texts;
	std::string text = message;
	text.replace(text.find("{id}"), 4, id);
	return texts.emplace_back(text).c_str();
}

// A verdict alone looks right where the exec keeps a worker and the new
// image is handed nothing to look for: the worker whose bound ends gives it
// away a second later.
const char *const ok_then_outlived =
    "{ok}\nFAIL: thread [0-9]+ outlived the exec of Parent PID {pid}\n";
// The new image's own look finds threads of the old image still there,
// after its half-second wait for them to go.
const char *const left_threads =
    "FAIL: the exec of Parent PID {pid} left threads of the old image in /proc/self/task: "
    "{ids}\n";
const int left_min_ms = 450, left_max_ms = 3000;
// exec-ptrace-check's tracee given a broken exec: its new image's own FAIL.
const char *const tracee_failed =
    "FAIL: exec from thread [0-9]+ runs as thread [0-9]+ of process [0-9]+, not as "
    "Parent PID [0-9]+\n";

// The checks whose main thread notes its IDs before it starts any thread
// meet a denied or killed probe there, and their verifiers, given the IDs
// that follow the first (verifier_ids), meet a denied one where they would
// have compared -1 with -1 and said OK. The verifiers of more than one ID
// take each strictly, and refuse -1 before any probe (verifier_test.cpp):
// they are given 0, the least they take. With probes_pid, the same for
// getpid as for gettid.
std::vector<hostile_case> early_probe_cases(const std::vector<std::string> &verifier_ids,
    bool probes_pid)
{
	std::vector<std::string> tid_args = { verifier_ids.empty() ? "-1" : "0" },
		pid_args = { "{pid}" };
	tid_args.insert(tid_args.end(), verifier_ids.begin(), verifier_ids.end());
	pid_args.insert(pid_args.end(), verifier_ids.begin(), verifier_ids.end());
	std::vector<hostile_case> cases = {
		{ "GettidDeniedInLauncher", hostile_case::seccomp, { "errno", "gettid" }, {},
		  "", "gettid\n: Operation not permitted\n", 0, 3000 },
		{ "GettidDeniedInVerifier", hostile_case::seccomp, { "errno", "gettid" }, tid_args,
		  "", "gettid\n: Operation not permitted\n", 0, 3000 },
		// The main thread's probe is the first gettid and it is the
		// only thread then: the process dies of the kill, a status
		// that is not 0.
		{ "LauncherKilledAtGettid", hostile_case::seccomp, { "kill-thread", "gettid" }, {},
		  "", "", 0, 3000, "signal 31" },
	};
#ifndef EXEC_CHECKS_SANITIZED
	// One made-up number for both probes, which every comparison the
	// verifier makes would agree with: /proc does not.
	std::vector<std::string> made_up_args = { "4242" };
	made_up_args.insert(made_up_args.end(), verifier_ids.begin(), verifier_ids.end());
	cases.push_back({ "BothIdsMadeUpAlikeInVerifier", hostile_case::strace,
	    { "-e", "inject=gettid:retval=4242", "-e", "inject=getpid:retval=4242" }, made_up_args,
	    "", with_id(gettid_made_up, "4242"), 0, 3000 });
#endif
	if (probes_pid) {
		cases.push_back({ "GetpidDenied", hostile_case::seccomp, { "errno", "getpid" }, {},
		    "", "getpid\n: Operation not permitted\n", 0, 3000 });
		cases.push_back({ "GetpidDeniedInVerifier", hostile_case::seccomp,
		    { "errno", "getpid" }, pid_args, "", "getpid\n: Operation not permitted\n",
		    0, 3000 });
	}
	return cases;
}

// A verifier of a worker's exec, given the main thread's ID and worker 1's
// former one, whose probes are made up: its FAIL line, which starts with
// exec_from, names the made-up ID.
std::vector<hostile_case> made_up_worker_exec_cases(const std::string &exec_from)
{
#ifdef EXEC_CHECKS_SANITIZED
	// A sanitizer's run time makes gettid calls of its own, which the
	// shim would answer first.
	(void)exec_from;
	return {};
#else
	// The rows keep pointers to their texts for the whole run.
	static std::deque<std::string> texts;
	const std::string &pid_made_up = texts.emplace_back("FAIL: " + exec_from +
	    " runs as thread {pid} of process 42, not as Parent PID {pid}\n");
	const std::string &tid_made_up = texts.emplace_back("FAIL: " + exec_from +
	    " runs as thread 42 of process {pid}, not as Parent PID {pid}\n");
	// Where /proc is mounted it names the made-up probe; without it the
	// verdict's own comparison does.
	return {
		{ "GetpidMadeUpInVerifier", hostile_case::preload, { FAKE_IDS_LIB, "FAKE_GETPID=42" },
		  { "{pid}", "1" }, "", with_id(getpid_made_up, "42"), 0, 3000 },
		{ "GettidMadeUpInVerifier", hostile_case::preload, { FAKE_IDS_LIB, "FAKE_GETTID=42" },
		  { "{pid}", "1" }, "", with_id(gettid_made_up, "42"), 0, 3000 },
		{ "GetpidMadeUpInVerifierWithoutProc", hostile_case::preload,
		  { FAKE_IDS_LIB, "FAKE_GETPID=42" }, { "{pid}", "1" }, "", pid_made_up.c_str(), 0,
		  3000, "exit 1", true },
		{ "GettidMadeUpInVerifierWithoutProc", hostile_case::preload,
		  { FAKE_IDS_LIB, "FAKE_GETTID=42" }, { "{pid}", "1" }, "", tid_made_up.c_str(), 0,
		  3000, "exit 1", true },
	};
#endif
}

// The platforms every check whose workers sleep in select meets the same
// way; exec-blocked-check meets them in each of its waits instead.
const hostile_case sleep_hostile_cases[] = {
	// A sandbox that kills a thread entering its sleep (libseccomp's
	// SCMP_ACT_KILL): the exec would run with no other thread alive.
	{ "SleepersKilledEnteringTheSleep", hostile_case::seccomp, { "kill-thread", "pselect6" }, {},
	  "{progress}", ended_early, 0, 3000 },
#ifndef EXEC_CHECKS_SANITIZED
	// A sanitizer's run time cannot start without /proc.
	{ "SleepersKilledWithoutProc", hostile_case::seccomp, { "kill-thread", "pselect6" }, {},
	  "{progress}", ended_early, 0, 3000, "exit 1", true },
#endif
	// A sandbox that denies the sleep: the first sleeper back ends the
	// run, perhaps before the main thread has announced worker 1.
	{ "SleepDenied", hostile_case::seccomp, { "errno", "pselect6" }, {},
	  "{some progress}", woke_early, 0, 3000 },
};

// A /proc whose stat entries say that a sleeper killed in its sleep is still
// asleep (tests/fixtures/lying_stat.c): the signal 0 sent to each just
// before the exec finds it gone. Not for exec-race-check, whose one sleeper
// is its main thread, whose entry the fixture leaves true, nor for
// exec-blocked-check, whose threads wait in other calls than the select the
// fixture ends.
const hostile_case lying_stat_cases[] = {
	{ "SleepersGoneBehindALyingStat", hostile_case::preload, { LYING_STAT_LIB }, {},
	  "{progress}", ended_early, 0, 3000 },
};

std::vector<check_row<hostile_case>> lying_stat_rows()
{
	std::vector<check_row<hostile_case>> rows;
#ifndef EXEC_CHECKS_SANITIZED
	for (const check_row<hostile_case> &row : for_every_check_but("exec-blocked-check",
		 lying_stat_cases))
		if (row.of->name != std::string("exec-race-check"))
			rows.push_back(row);
#endif
	return rows;
}

// The progress lines and the note that the exec goes by path.
const std::string exec_by_path_said = std::string("{progress}") + exec_by_path_note;

// The platforms every check meets the same way.
const hostile_case hostile_cases[] = {
#ifndef EXEC_CHECKS_SANITIZED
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
	  "{before first probe}", with_id(gettid_made_up, "42"), 0, 3000 },
	{ "GetpidMadeUp", hostile_case::strace, { "-e", "inject=getpid:retval=42" }, {},
	  "{before first probe}", with_id(getpid_made_up, "42"), 0, 3000 },
	// Without /proc only the two probes' disagreement gives either away.
	{ "GettidMadeUpWithoutProc", hostile_case::strace, { "-e", "inject=gettid:retval=42" }, {},
	  "{before first probe}", "FAIL: main thread ID 42 != process ID {pid}\n", 0, 3000,
	  "exit 1", true },
	{ "GetpidMadeUpWithoutProc", hostile_case::strace, { "-e", "inject=getpid:retval=42" }, {},
	  "{before first probe}", "FAIL: main thread ID {pid} != process ID 42\n", 0, 3000,
	  "exit 1", true },
	// One made-up number for both, and the new image run in a child that
	// the caller waits for: every comparison agrees, and only /proc,
	// asked in the launcher, tells the number from the kernel's.
	{ "BothIdsMadeUpAlike", hostile_case::strace,
	  { "-E", "LD_PRELOAD=" EXEC_IN_CHILD_LIB, "-e", "inject=gettid:retval=4242",
	    "-e", "inject=getpid:retval=4242" }, {},
	  "{before first probe}", with_id(gettid_made_up, "4242"), 0, 3000 },
#endif
	// A tmpfs posing as /proc, whose thread-self/stat always says asleep,
	// while a filter kills each sleeper entering its sleep: refused, as
	// nothing read from it can be believed.
	{ "ProcIsATreeThatLies", hostile_case::seccomp, { "kill-thread", "pselect6" }, {},
	  "{some progress}", proc_not_procfs, 0, 3000, "exit 1", false, false, true },
	// Only the thread that makes the exec dies, in the exec: the
	// sleepers outlive it.
	{ "ExecingThreadKilledAtExec", hostile_case::seccomp, { "kill-thread", "exec" }, {},
	  "{progress}", outlived, 5500, 9000 },
	// A real failed exec, with no shim in the way.
	{ "ExecDenied", hostile_case::seccomp, { "errno", "exec" }, {},
	  "{progress}", "execveat\n: Operation not permitted\n", 0, 3000 },
	// No exec of a descriptor (as under qemu-user): the exec by path is
	// made, said in a note, and its failure reported.
	{ "ExecByPathDenied", hostile_case::seccomp, { "enosys", "exec" }, {},
	  exec_by_path_said.c_str(), "execv\n: Function not implemented\n", 0, 3000 },
#ifndef EXEC_CHECKS_SANITIZED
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
	// The new image finds the sleepers still there.
	{ "ExecKeepsOtherThreads", hostile_case::preload, { EXEC_KEEPS_THREADS_LIB }, {},
	  "{progress}", left_threads, left_min_ms, left_max_ms },
	// Handed nothing to look for, the verdict alone looks right; the
	// sleepers that outlive the exec are what gives the broken exec away,
	// a second after they wake, though the exec deleted every timer.
	{ "ExecKeepsOtherThreadsWithoutHandOver", hostile_case::preload,
	  { EXEC_KEEPS_THREADS_LIB, "EXEC_DELETES_TIMERS=1", "EXEC_DROPS_ENVIRONMENT=1" }, {},
	  "{progress}", ok_then_outlived, 5500, 9000 },
#ifndef EXEC_CHECKS_SANITIZED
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
	  { "42" }, "", with_id(gettid_made_up, "42"), 0, 3000 },
	{ "GettidMadeUpInVerifierWithoutProc", hostile_case::preload,
	  { FAKE_IDS_LIB, "FAKE_GETTID=42" }, { "42" }, "",
	  "FAIL: main thread ID 42 != process ID {pid}\n", 0, 3000, "exit 1", true },
	{ "BothIdsMadeUpAlikeInVerifier", hostile_case::strace,
	  { "-e", "inject=gettid:retval=4242", "-e", "inject=getpid:retval=4242" }, { "4242" },
	  "", with_id(gettid_made_up, "4242"), 0, 3000 },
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
#ifndef EXEC_CHECKS_SANITIZED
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

// exec-race-check's workers make two execs at once; its main thread probes
// its IDs before it starts any thread, and its verifier takes three IDs.
const char *const race_other_image =
    "FAIL: of two execs at once, thread [0-9]+'s runs as thread [0-9]+ of process [0-9]+, "
    "not as Parent PID {pid}\n";
const char *const race_beside_child =
    "FAIL: of two execs at once, thread [0-9]+'s runs as Parent PID {pid} beside "
    "a child, process [0-9]+, not alone\n";

// The child's image has ended before the first's looks for it.
const std::string race_both_ran = std::string(race_other_image) + race_beside_child;
// The second image, in a process that is not the first's child, reports
// and ends while the first waits for it to let go of the pipe that each
// image inherits.
const std::string race_sibling_ran = std::string(race_other_image) +
    "FAIL: of two execs at once, thread [0-9]+'s runs as Parent PID {pid} beside another "
    "image of its run (2 started in all), not alone\n";
const std::string race_sibling_held =
    "FAIL: of two execs at once, thread [0-9]+'s runs as Parent PID {pid} beside another "
    "process that still holds the pipe each image of its run inherits, not alone\n" +
    std::string(race_other_image);

const hostile_case race_hostile_cases[] = {
	// Both execs run an image, the second in a child process: the child's
	// image names another process, and the first's finds the child.
	{ "BothExecsRun", hostile_case::preload, { RACE_EXEC_LIB, "RACE_EXEC=both" }, {},
	  "{progress}",
	  race_both_ran.c_str(),
	  0, 3000 },
	// Both run an image, the second in a process of its own made with
	// clone(CLONE_PARENT), no child of the first, at once or 50 ms later.
	{ "SecondImageInAProcessOfItsOwn", hostile_case::preload,
	  { RACE_EXEC_LIB, "RACE_EXEC=sibling", "RACE_EXEC_DELAY_MS=0" }, {}, "{progress}",
	  race_sibling_ran.c_str(), 0, 3000 },
	{ "SecondImageInAProcessOfItsOwnLater", hostile_case::preload,
	  { RACE_EXEC_LIB, "RACE_EXEC=sibling", "RACE_EXEC_DELAY_MS=50" }, {}, "{progress}",
	  race_sibling_ran.c_str(), 50, 3000 },
	// Its process still waits to make its exec when the first's wait for
	// it ends, a second after the first looked: the first says so, and the
	// second image reports half a second later.
	{ "SecondImageLaterThanTheWait", hostile_case::preload,
	  { RACE_EXEC_LIB, "RACE_EXEC=sibling", "RACE_EXEC_DELAY_MS=1500" }, {}, "{progress}",
	  race_sibling_held.c_str(), 1500, 4000 },
	// The new image does not keep the descriptors it inherits: it cannot
	// look for a second image, and says so.
	{ "ExecDropsInheritedDescriptors", hostile_case::preload,
	  { RACE_EXEC_LIB, "RACE_EXEC=drops" }, {}, "{progress}",
	  "{check}: descriptors [0-9]+ and [0-9]+, the pipe that EXEC_RACE_CHECK_IMAGES names, "
	  "are not the two ends of one pipe: the exec did not keep them: nothing was checked\n",
	  0, 3000 },
	// The loser's exec returns, while the winner's goes on.
	{ "LosingExecReturns", hostile_case::preload, { RACE_EXEC_LIB, "RACE_EXEC=returns" }, {},
	  "{progress}",
	  "FAIL: of two execs at once, thread [0-9]+'s returned (Resource temporarily "
	  "unavailable), not ended by thread [0-9]+'s or replacing the image\n",
	  0, 3000 },
	// The loser's exec returns, and the winner's ends it at its first
	// system call after, before it can say anything: the note it leaves
	// first is what the image that runs finds.
	{ "LosingExecReturnsAndIsEnded", hostile_case::preload,
	  { RACE_EXEC_LIB, "RACE_EXEC=returns-ended" }, {}, "{progress}",
	  "FAIL: of two execs at once, thread [0-9]+'s returned while thread [0-9]+'s "
	  "ran, not ended by it\n",
	  0, 3000 },
	// Both execs return for a cause that is not the file's: the first
	// to return says FAIL, as the other's exec should have ended it.
	{ "BothExecsInterrupted", hostile_case::preload,
	  { FAULT_INJECT_LIB, "FAULT_CALL=execveat", "FAULT_NTH=0", "FAULT_ERRNO=4" }, {},
	  "{progress}",
	  "FAIL: of two execs at once, thread [0-9]+'s returned (Interrupted system call), "
	  "not ended by thread [0-9]+'s or replacing the image\n",
	  0, 3000 },
	// The winner's image runs in its own thread, under its own ID, beside
	// the main thread and the rival, which it finds still there before it
	// gets to its IDs (which GettidMadeUpInVerifier holds to its FAIL form).
	{ "NewImageKeepsWinnersId", hostile_case::preload, { RACE_EXEC_LIB, "RACE_EXEC=own-tid" },
	  {}, "{progress}", left_threads, left_min_ms, left_max_ms },
#ifndef EXEC_CHECKS_SANITIZED
	{ "GettidMadeUpInVerifier", hostile_case::preload, { FAKE_IDS_LIB, "FAKE_GETTID=42" },
	  { "{pid}", "1", "2" }, "", with_id(gettid_made_up, "42"), 0, 3000 },
	{ "GettidMadeUpInVerifierWithoutProc", hostile_case::preload,
	  { FAKE_IDS_LIB, "FAKE_GETTID=42" }, { "{pid}", "1", "2" }, "",
	  "FAIL: of two execs at once, thread 1's runs as thread 42 of process {pid}, "
	  "not as Parent PID {pid}\n",
	  0, 3000, "exit 1", true },
#endif
	// The main thread's select returns early while the workers dawdle.
	{ "SleepCutShort", hostile_case::preload, { FAST_CLOCK_LIB }, {},
	  "{progress}", woke_early, 0, 2900 },
};

// exec-ptrace-check's tracer is told something other than what the kernel
// said (tests/fixtures/ptrace_lies.c), or its tracee is given one of the
// broken execs: each must give FAIL, and a tracee that never ends must be
// killed by the watchdog.
const hostile_case ptrace_hostile_cases[] = {
#ifndef EXEC_CHECKS_SANITIZED
	{ "ExecStopOnWorker", hostile_case::preload, { PTRACE_LIES_LIB, "PTRACE_LIE=exec-on-worker" },
	  {}, "{progress}",
	  "FAIL: the tracer saw the exec stop on thread [0-9]+, expected it on Parent PID "
	  "[0-9]+\n", 0, 3000 },
	{ "WrongFormerId", hostile_case::preload, { PTRACE_LIES_LIB, "PTRACE_LIE=former" },
	  {}, "{progress}",
	  "FAIL: the exec stop's former thread ID is [0-9]+, expected thread [0-9]+, the one "
	  "that called execv\n", 0, 3000 },
	{ "SecondExitStatus", hostile_case::preload, { PTRACE_LIES_LIB, "PTRACE_LIE=second-exit" },
	  {}, "{progress}",
	  "FAIL: the tracer saw 2 exit statuses of Parent PID [0-9]+, expected one\n", 0, 3000 },
	{ "OtherThreadsEndHidden", hostile_case::preload, { PTRACE_LIES_LIB, "PTRACE_LIE=hidden-end" },
	  {}, "{progress}",
	  "FAIL: the end of thread [0-9]+ was not reported by the exec stop from thread "
	  "[0-9]+\n", 0, 3000 },
	{ "OldMainThreadDeathReported", hostile_case::preload,
	  { PTRACE_LIES_LIB, "PTRACE_LIE=leader-death" }, {}, "{progress}",
	  "FAIL: the tracer saw Parent PID [0-9]+ end before the exec stop, expected no report "
	  "of the old main thread\n", 0, 3000 },
	// Only the watchdog ends this run: the tracee is left stopped at
	// its first clone, before it prints its second progress line.
	{ "TraceeNeverResumed", hostile_case::preload, { PTRACE_LIES_LIB, "PTRACE_LIE=never-resume" },
	  {}, "Creating thread 0\n",
	  "{check}: the tracee had not ended after 10 seconds: the tracer killed it\n",
	  10000, 13000 },
#endif
	// A process started on the exec path holds the tracee's standard
	// error for 40 seconds after the tracee has ended: the watchdog
	// bounds the tracer's last read too.
	{ "StandardErrorHeldPastTheWatchdog", hostile_case::preload, { STDERR_HELD_LIB }, {},
	  "{progress}",
	  "{check}: a process the tracee started still held its standard error after 10 "
	  "seconds: the tracer stopped reading it\n", 10000, 13000 },
	// Where tracing is not permitted, the check does not apply: a
	// sandbox's filter, or a refusal of the seize itself (Yama's
	// ptrace_scope 3 answers EPERM, a policy EACCES). A filter that kills
	// the caller leaves a death by a signal, no pass either.
	{ "PtraceDenied", hostile_case::seccomp, { "errno", "ptrace" }, {}, "",
	  "{check}: does not apply here: PTRACE_SEIZE of a child: Operation not permitted\n",
	  0, 3000, "exit 4" },
	{ "PtraceMissing", hostile_case::seccomp, { "enosys", "ptrace" }, {}, "",
	  "{check}: does not apply here: PTRACE_SEIZE of a child: Function not implemented\n",
	  0, 3000, "exit 4" },
	{ "PtraceKillsTheCaller", hostile_case::seccomp, { "kill-thread", "ptrace" }, {}, "",
	  "", 0, 3000, "signal 31" },
	{ "SeizeRefusedByPolicy", hostile_case::preload,
	  { FAULT_INJECT_LIB, "FAULT_CALL=ptrace", "FAULT_ERRNO=13" }, {}, "",
	  "{check}: does not apply here: PTRACE_SEIZE of a child: Permission denied\n",
	  0, 3000, "exit 4" },
	// The tracee's exec is one of the broken ones: its new image's own
	// FAIL is passed on, and the tracer adds no verdict of its own. Where
	// threads of the old image are left, the new image finds them.
	{ "ExecKeepsOtherThreads", hostile_case::preload, { EXEC_KEEPS_THREADS_LIB }, {},
	  "{progress}", left_threads, left_min_ms, left_max_ms },
	{ "ExecInChild", hostile_case::preload, { EXEC_IN_CHILD_LIB }, {},
	  "{progress}", tracee_failed, 0, 3000 },
	{ "ExecInNewThread", hostile_case::preload, { EXEC_IN_NEW_THREAD_LIB }, {},
	  "{progress}", left_threads, left_min_ms, left_max_ms },
	// Handed nothing to look for, its IDs give it away.
	{ "ExecInNewThreadWithoutHandOver", hostile_case::preload,
	  { EXEC_IN_NEW_THREAD_LIB, "EXEC_DROPS_ENVIRONMENT=1" }, {},
	  "{progress}", tracee_failed, 0, 3000 },
};

// exec-failed-check's first execs are the deliberate ones, which every
// platform that denies, kills or holds "the first exec" meets instead of
// the re-exec: rows of its own, by the same names, in place of those.
const char *const failed_check = "exec-failed-check";
const char *const not_returned =
    "FAIL: the failed exec of a missing file from thread [0-9]+ has not returned after 3 seconds\n";
const hostile_case failed_hostile_cases[] = {
	// The thread dies in its first failed exec: the others hear nothing
	// more from it, and say the exec never returned.
	{ "ExecingThreadKilledAtExec", hostile_case::seccomp, { "kill-thread", "exec" }, {},
	  "{progress}", not_returned, 2500, 6000 },
	// A denied exec is an exec that fails with the wrong error: which of
	// the two a platform means cannot be told apart, and neither passes.
	{ "ExecDenied", hostile_case::seccomp, { "errno", "exec" }, {},
	  "{progress}",
	  "FAIL: exec of a missing file returned -1 (errno EPERM), expected -1 with ENOENT\n",
	  0, 3000 },
	{ "ExecByPathDenied", hostile_case::seccomp, { "enosys", "exec" }, {},
	  "{progress}",
	  "FAIL: exec of a missing file returned -1 (errno ENOSYS), expected -1 with ENOENT\n",
	  0, 3000 },
	// A failed exec held for seven seconds is one that does not return.
	// The report comes at three; the process is gone only when strace
	// lets the held thread go, at seven.
	{ "ExecStalledPastTheSleep", hostile_case::strace,
	  { "-e", "inject=execve,execveat:delay_enter=7000000:when=1" }, {},
	  "{progress}", not_returned, 2500, 8500 },
	// Its return, after the report, changes nothing: the report's end is
	// held a second, and the exec's return comes later still.
	{ "ExecCompletesAfterTheReport", hostile_case::strace,
	  { "-e", "inject=execve,execveat:delay_enter=6300000:when=1",
	    "-e", "inject=exit_group:delay_enter=1000000" }, {},
	  "{progress}", not_returned, 3500, 7000 },
	// Broken failed execs (tests/fixtures/failed_exec.c). The others are
	// ended by the failed exec, and the main thread is asked first. (In a
	// sanitized build LeakSanitizer, at the exit after the report, finds
	// the threads the shim ended with a raw exit still running and says
	// so on stderr: not a build this row applies to.)
#ifndef EXEC_CHECKS_SANITIZED
	{ "FailedExecEndsOtherThreads", hostile_case::preload,
	  { FAILED_EXEC_LIB, "FAILED_EXEC=ends-threads" }, {}, "{progress}",
	  "FAIL: thread {pid} stopped answering after the failed exec of a missing file\n",
	  900, 3000 },
#endif
	// valgrind's answer, made real: both files fail with ENOENT.
	{ "FailedExecOfFileGivesEnoent", hostile_case::preload,
	  { FAILED_EXEC_LIB, "FAILED_EXEC=enoent" }, {}, "{progress}",
	  "FAIL: exec of a file without execute permission returned -1 (errno ENOENT), "
	  "expected -1 with EACCES\n",
	  0, 3000 },
	{ "FailedExecReturnsZero", hostile_case::preload,
	  { FAILED_EXEC_LIB, "FAILED_EXEC=returns-zero" }, {}, "{progress}",
	  "FAIL: exec of a missing file returned 0 (errno 0), expected -1 with ENOENT\n",
	  0, 3000 },
	{ "FailedExecChangesThreadIds", hostile_case::preload,
	  { FAILED_EXEC_LIB, "FAILED_EXEC=new-ids" }, {}, "{progress}",
	  "FAIL: thread {pid} answers as thread [0-9]+ after the failed exec of a missing file\n",
	  0, 3000 },
	{ "FailedExecChangesOtherThreadsIds", hostile_case::preload,
	  { FAILED_EXEC_LIB, "FAILED_EXEC=others-new-ids" }, {}, "{progress}",
	  "FAIL: thread {pid} answers as thread [0-9]+ after the failed exec of a missing file\n",
	  0, 3000 },
	{ "FailedExecChangesProcessId", hostile_case::preload,
	  { FAILED_EXEC_LIB, "FAILED_EXEC=new-pid" }, {}, "{progress}",
	  "FAIL: process {pid} runs as process [0-9]+ after the failed exec of a missing file\n",
	  0, 3000 },
	// A failed exec that closes the descriptors only a successful one may.
	{ "FailedExecClosesCloseOnExecDescriptors", hostile_case::preload,
	  { FAILED_EXEC_LIB, "FAILED_EXEC=closes-cloexec" }, {}, "{progress}",
	  "FAIL: the failed exec of a missing file closed descriptor [0-9]+, which only an "
	  "exec that succeeds may close\n", 0, 3000 },
	// A failed exec that never returns (as a library OS's did).
	{ "FailedExecNeverReturns", hostile_case::preload,
	  { FAILED_EXEC_LIB, "FAILED_EXEC=hangs" }, {}, "{progress}", not_returned, 2500, 5000 },
};

// An exec that ends every thread but the sleepers and deletes the process's
// timers, as a real exec does: each check's new image finds the sleepers.
const hostile_case left_sleeper_cases[] = {
	{ "ExecLeavesTheSleepers", hostile_case::preload,
	  { EXEC_KEEPS_THREADS_LIB, "EXEC_KEEPS_ONLY=" + std::to_string(SYS_pselect6),
	    "EXEC_DELETES_TIMERS=1" }, {},
	  "{progress}", left_threads, left_min_ms, left_max_ms },
};

// exec-blocked-check's workers, each kept alone by an exec that ends the
// others and deletes every timer, as the call /proc/self/task/N/syscall
// shows it in (tests/fixtures/exec_keeps_threads.c), or running. Each is
// found by the new image; and where the exec hands the new image nothing
// to look for, each ends by its own bound, which nothing of the exec's
// takes away, and says it outlived the exec.
std::vector<hostile_case> blocked_left_worker_cases()
{
	struct kept {
		const char *name;
		std::string call;
	};
	const kept workers[] = {
		{ "FutexWaiter", std::to_string(SYS_futex) },
		{ "Reader", std::to_string(SYS_read) },
		{ "Sleeper", std::to_string(SYS_clock_nanosleep) },
#ifdef SYS_poll
		{ "Poller", std::to_string(SYS_poll) },
#else
		{ "Poller", std::to_string(SYS_ppoll) },
#endif
		{ "Suspender", std::to_string(SYS_rt_sigsuspend) },
		{ "Spinner", "running" },
	};
	// The rows keep pointers to their names for the whole run.
	static std::deque<std::string> names;
	std::vector<hostile_case> cases;
	for (const kept &w : workers) {
		const std::vector<std::string> with = { EXEC_KEEPS_THREADS_LIB,
			"EXEC_KEEPS_ONLY=" + w.call, "EXEC_DELETES_TIMERS=1" };
		const std::string &found = names.emplace_back(std::string("ExecKeepsThe") + w.name);
		cases.push_back({ found.c_str(), hostile_case::preload, with, {}, "{progress}",
		    left_threads, left_min_ms, left_max_ms });
		std::vector<std::string> unhanded = with;
		unhanded.push_back("EXEC_DROPS_ENVIRONMENT=1");
		const std::string &bounded = names.emplace_back(found + "WithoutHandOver");
		cases.push_back({ bounded.c_str(), hostile_case::preload, unhanded, {},
		    "{progress}", ok_then_outlived, 5500, 9000 });
	}
	return cases;
}

// Every check's rows, but for those that exec-failed-check has its own of.
std::vector<check_row<hostile_case>> shared_hostile_rows()
{
	std::vector<check_row<hostile_case>> rows;
	for (const check_row<hostile_case> &row : for_every_check(hostile_cases)) {
		bool replaced = false;
		for (const hostile_case &own : failed_hostile_cases)
			replaced |= row.of->name == std::string(failed_check) &&
			    row.c.name == std::string(own.name);
		if (!replaced)
			rows.push_back(row);
	}
	return rows;
}

// exec-blocked-check's main thread probes its IDs before it starts any
// thread, then execs while six workers wait, each in its own way.
const hostile_case blocked_hostile_cases[] = {
	// A sandbox that kills a thread entering its wait.
	{ "PollerKilledEnteringThePoll", hostile_case::seccomp, { "kill-thread", "poll" }, {},
	  "{progress}", ended_early, 0, 3000 },
	{ "SuspenderKilledEnteringTheSuspend", hostile_case::seccomp,
	  { "kill-thread", "rt_sigsuspend" }, {}, "{progress}", ended_early, 0, 3000 },
#ifndef EXEC_CHECKS_SANITIZED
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
	// The bounds of the waits that have no timeout cannot be set up: the
	// sigsuspend's alarm, the read's receive timeout.
	{ "AlarmDenied", hostile_case::seccomp, { "errno", "setitimer" }, {}, "{some progress}",
	  "setitimer\n: Operation not permitted\n", 0, 3000 },
	{ "ReadTimeoutDenied", hostile_case::seccomp, { "errno", "setsockopt" }, {}, "",
	  "setsockopt\n: Operation not permitted\n", 0, 3000 },
	// The exec runs the new image in place and leaves every worker in its
	// wait: the new image finds them.
	{ "ExecKeepsOtherThreads", hostile_case::preload, { EXEC_KEEPS_THREADS_LIB }, {},
	  "{progress}", left_threads, left_min_ms, left_max_ms },
#ifndef EXEC_CHECKS_SANITIZED
	// Where /proc is not mounted the new image cannot look, and the exec
	// cannot pick which worker to keep: it keeps all of them and deletes
	// every timer, and the first worker whose bound ends gives it away.
	// (A sanitizer's run time cannot start without /proc.)
	{ "ExecKeepsOtherThreadsWithoutProc", hostile_case::preload,
	  { EXEC_KEEPS_THREADS_LIB, "EXEC_DELETES_TIMERS=1" }, {},
	  "{progress}", ok_then_outlived, 5500, 9000, "exit 1", true },
#endif
#ifndef EXEC_CHECKS_SANITIZED
	{ "GettidMadeUpInVerifier", hostile_case::preload, { FAKE_IDS_LIB, "FAKE_GETTID=42" },
	  { "42" }, "", with_id(gettid_made_up, "42"), 0, 3000 },
	{ "GettidMadeUpInVerifierWithoutProc", hostile_case::preload,
	  { FAKE_IDS_LIB, "FAKE_GETTID=42" }, { "42" }, "",
	  "FAIL: main thread ID 42 != process ID {pid}\n", 0, 3000, "exit 1", true },
#endif
};

// exec-robust-check's holder must die holding the mutex, and its child
// waiter be woken by the kernel's release of the holder's robust list.
const char *const robust_timed_out =
    "FAIL: exec ended thread [0-9]+, holder of a robust mutex, and its waiter, process "
    "[0-9]+, got ETIMEDOUT, not EOWNERDEAD; runs as Parent PID {pid}\n";
const hostile_case robust_hostile_cases[] = {
	// A kernel that never learns of any thread's robust list (the call
	// faked to succeed) or refuses it releases nothing: the child's own
	// bound ends its wait, and that is the FAIL, never a hang.
	{ "RobustListFaked", hostile_case::seccomp, { "succeed", "set_robust_list" }, {},
	  "{progress}", robust_timed_out, 2900, 4500 },
	{ "RobustListRefused", hostile_case::seccomp, { "errno", "set_robust_list" }, {},
	  "{progress}", robust_timed_out, 2900, 4500 },
	// Where the call is missing altogether (as under qemu-user) there are
	// no robust futexes: the check does not apply.
	{ "RobustListMissing", hostile_case::seccomp, { "enosys", "set_robust_list" }, {}, "",
	  "{check}: does not apply here: set_robust_list answers ENOSYS: the platform has no "
	  "robust futexes\n", 0, 3000, "exit 4" },
};

INSTANTIATE_TEST_SUITE_P(Platforms, HostilePlatformTest,
    testing::ValuesIn(for_every_check_but("exec-blocked-check", sleep_hostile_cases) +
	lying_stat_rows() +
	for_check_named("exec-blocked-check", blocked_hostile_cases) +
	for_checks_named({ "exec-blocked-check" }, blocked_left_worker_cases()) +
	for_every_check_but("exec-blocked-check", left_sleeper_cases) +
	for_checks_named({ "exec-blocked-check" }, early_probe_cases({}, false)) +
	shared_hostile_rows() +
	for_check_named(failed_check, failed_hostile_cases) +
	for_check_named("exec-tid-check", tid_hostile_cases) +
	for_check_named("exec-nonleader-check", nonleader_hostile_cases) +
	for_checks_named({ "exec-nonleader-check" }, early_probe_cases({ "1" }, true)) +
	for_checks_named({ "exec-nonleader-check" },
	    made_up_worker_exec_cases("exec from thread 1")) +
	for_check_named("exec-zombie-leader-check", zombie_leader_hostile_cases) +
	for_checks_named({ "exec-zombie-leader-check" }, early_probe_cases({ "1" }, true)) +
	for_checks_named({ "exec-zombie-leader-check" },
	    made_up_worker_exec_cases("exec from thread 1 after the main thread exited")) +
	for_check_named("exec-race-check", race_hostile_cases) +
	for_checks_named({ "exec-race-check" }, early_probe_cases({ "1", "2" }, true)) +
	for_check_named("exec-ptrace-check", ptrace_hostile_cases) +
	for_check_named("exec-robust-check", robust_hostile_cases)),
    row_name<hostile_case>);

} // namespace
