// Every way a launcher's set-up can fail is reported at the call that
// failed, with the real cause, and ends with status 1 and no verdict; and
// platforms whose exec does not keep the guarantee are caught.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "child.h"
#include "preload.h"
#include "rows.h"

namespace {

TEST_P(FaultInjectionTest, ReportsTheFailedCallAndExitsOne)
{
	expect_reported(FAULT_INJECT_LIB);
}

// The calls every check makes, in the same order.
const fault_case fault_cases[] = {
	{ "AttrInit", "pthread_attr_init", 1, ENOMEM, "" },
	{ "AttrSetDetachState", "pthread_attr_setdetachstate", 1, EINVAL, "" },
	{ "FirstThread", "pthread_create", 1, EAGAIN, "Creating thread 0\n" },
	{ "SignalMask", "pthread_sigmask", 1, EINVAL, "" },
};

const std::string exec_by_path_said = std::string("{progress}") + exec_by_path_note;

// The one exec every check but exec-race-check makes (whose two execs race:
// one failed exec of the two may be ended by the other's, or end it).
const fault_case exec_fault_cases[] = {
	{ "Exec", "execveat", 1, E2BIG, "{progress}" },
	// A file for another processor, started by an emulator by hand: the
	// report says what the re-exec lacks.
	{ "ExecFormatError", "execveat", 1, ENOEXEC, "{progress}",
	  "execveat\n: Exec format error\n{check}: this file is for another processor: "
	  "its re-exec needs binfmt_misc to hand it to an emulator, as "
	  "exec-tid-check(1) shows under NOTES\n" },
	// Where the platform cannot exec a descriptor, the exec by path is
	// the one that fails, after the note that says so.
	{ "ExecByPath", "execv", 1, E2BIG, exec_by_path_said.c_str(), nullptr, "execveat" },
};

// exec-race-check's two execs, failing both, as a platform's fault would:
// the first to fail reports, and the other waits for the end. The same
// cases, with every exec failing (nth 0).
std::vector<check_row<fault_case>> race_exec_fault_rows()
{
	std::vector<check_row<fault_case>> rows =
	    for_check_named("exec-race-check", exec_fault_cases);
	for (check_row<fault_case> &row : rows)
		row.c.nth = 0;
	return rows;
}

// The checks with two workers, whose second start is their last.
const fault_case two_worker_fault_cases[] = {
	{ "SecondThread", "pthread_create", 2, EPERM, "{progress}" },
};

// exec-blocked-check: each of its six starts, its one ID, and the set-up
// of the waits' bounds.
const fault_case blocked_fault_cases[] = {
	{ "SecondThread", "pthread_create", 2, EPERM, "Creating thread 0\nCreating thread 1\n" },
	{ "LastThread", "pthread_create", 6, EAGAIN, "{progress}" },
	{ "ArgumentAllocation", "asprintf", 1, ENOMEM, "{progress}" },
	{ "BoundHandler", "sigaction", 1, EINVAL, "" },
	// The bound signal, blocked for every worker (the report signal is
	// the first call).
	{ "BoundSignalMask", "pthread_sigmask", 2, EINVAL, "" },
	{ "SocketPair", "socketpair", 1, EMFILE, "" },
	{ "ReadTimeout", "setsockopt", 1, EINVAL, "" },
};

// The arguments of the re-exec, which each check builds its own way.
const fault_case tid_fault_cases[] = {
	{ "ArgumentAllocation", "asprintf", 1, ENOMEM, "{progress}" },
};

// The two IDs that the checks whose worker makes the exec hand the new
// image: the main thread's, and the worker's own, each written first.
const fault_case worker_exec_id_fault_cases[] = {
	{ "MainThreadIdText", "asprintf", 1, ENOMEM, "{progress}" },
	{ "FormerIdText", "asprintf", 2, ENOMEM, "{progress}" },
};

// After the same two IDs, worker 1's wait for the main thread's end, a
// futex wait on the word the kernel clears as it ends.
const fault_case zombie_leader_fault_cases[] = {
	{ "WaitForTheMainThreadsEnd", "futex", 1, ENOSYS, "{progress}" },
};

// The pipe that every image inherits, made before the workers start and
// marked first thing by the new image; the racers' barrier: set up before
// the workers start, and waited at by both, the first to arrive or the
// second failing.
const fault_case race_fault_cases[] = {
	{ "ImagePipe", "pipe2", 1, EMFILE, "" },
	{ "ImageMark", "write", 1, EIO, "{progress}" },
	{ "BarrierInit", "pthread_barrier_init", 1, EAGAIN, "" },
	{ "FirstBarrierWait", "pthread_barrier_wait", 1, EINVAL, "{progress}" },
	{ "SecondBarrierWait", "pthread_barrier_wait", 2, EINVAL, "{progress}" },
};

// Every signal set-up call, in the order the launcher makes them: the
// main thread's before the workers start, then worker 0's, then worker 1's
// once worker 0 is asleep; and the re-exec's arguments.
const fault_case signals_fault_cases[] = {
	{ "TermHandler", "sigaction", 1, EINVAL, "" },
	{ "PipeIgnored", "sigaction", 2, EINVAL, "" },
	{ "UrgBlocked", "pthread_sigmask", 2, EINVAL, "" },
	{ "UrgSent", "kill", 1, EPERM, "" },
	{ "UrgProof", "sigpending", 1, EFAULT, "" },
	{ "RealTimeBlocked", "pthread_sigmask", 3, EINVAL, "{progress}" },
	{ "RealTimeSent", "tgkill", 1, EAGAIN, "{progress}" },
	{ "RealTimeProof", "sigpending", 2, EFAULT, "{progress}" },
	// Then the same two IDs.
	{ "WinchBlocked", "pthread_sigmask", 4, EINVAL, "{progress}" },
	{ "WinchSent", "tgkill", 2, ESRCH, "{progress}" },
#ifndef EXEC_CHECKS_SANITIZED
	// AddressSanitizer's run time makes sigaltstack calls of its own,
	// the first of them before main.
	{ "AlternateStack", "sigaltstack", 1, ENOMEM, "{progress}" },
#endif
	{ "MaskRead", "pthread_sigmask", 5, EINVAL, "{progress}" },
	{ "UrgAndWinchProof", "sigpending", 3, EFAULT, "{progress}" },
	{ "MaskText", "asprintf", 3, ENOMEM, "{progress}" },
	{ "SignalText", "asprintf", 4, ENOMEM, "{progress}" },
};

// The tracer's own calls, before and after it seizes its child; an error
// of PTRACE_SEIZE that is no refusal of tracing (ESRCH) is a call that
// failed, not a skip. The first ptrace call of each image is the seize, the
// second the event message at the first clone stop, which comes after the
// tracee's first progress line; the watchdog's handler is the first
// sigaction, and the word to the tracee the first write.
const fault_case ptrace_fault_cases[] = {
	{ "ErrorPipe", "pipe2", 1, EMFILE, "" },
	{ "StartPipe", "pipe2", 2, EMFILE, "" },
	{ "Fork", "fork", 1, EAGAIN, "" },
	{ "SeizeOfAGoneChild", "ptrace", 1, ESRCH, "",
	  "ptrace(PTRACE_SEIZE)\n: No such process\n" },
	{ "EventMessage", "ptrace", 2, EIO, "Creating thread 0\n",
	  "ptrace(PTRACE_GETEVENTMSG)\n: Input/output error\n" },
	// The third ptrace call resumes the main thread from that stop.
	{ "ResumeAfterClone", "ptrace", 3, EIO, "Creating thread 0\n",
	  "ptrace(PTRACE_CONT)\n: Input/output error\n" },
	{ "Watchdog", "sigaction", 1, EINVAL, "" },
	{ "WordToTracee", "write", 1, EPIPE, "" },
};

// The files and pipes of the failed execs, made before any thread starts
// (and then the same two IDs as the companion's).
const fault_case failed_fault_cases[] = {
	{ "MemfdWithoutPermission", "memfd_create", 1, EMFILE, "" },
	{ "MemfdNoLoaderAccepts", "memfd_create", 2, ENOMEM, "" },
	{ "PermissionOfMemfd", "fchmod", 1, EPERM, "" },
	{ "PermissionOfSecondMemfd", "fchmod", 2, EPERM, "" },
	// Without memfds, temporary files.
	{ "TemporaryFile", "mkstemp", 1, EMFILE, "", nullptr, "memfd_create" },
	{ "SecondTemporaryFile", "mkstemp", 2, ENOSPC, "", nullptr, "memfd_create" },
	{ "PermissionOfTemporaryFile", "fchmod", 1, EPERM, "", nullptr, "memfd_create" },
	{ "MainThreadRequests", "pipe2", 1, EMFILE, "" },
	{ "MainThreadAnswers", "pipe2", 2, EMFILE, "" },
	{ "WorkerRequests", "pipe2", 3, ENFILE, "" },
	{ "WorkerAnswers", "pipe2", 4, EMFILE, "" },
};

// The set-up calls exec-blocked-check's workers make for themselves, while
// the main thread may still be starting the others: the report is exact,
// the progress any first part of it.
const fault_case blocked_worker_fault_cases[] = {
	{ "Alarm", "setitimer", 1, EINVAL, "" },
	{ "SuspendersMask", "pthread_sigmask", 3, EINVAL, "" },
};

class WorkerFaultTest : public FaultInjectionTest {};

TEST_P(WorkerFaultTest, ReportsTheFailedCallAndExitsOne)
{
	expect_reported(FAULT_INJECT_LIB, true);
}

INSTANTIATE_TEST_SUITE_P(Calls, WorkerFaultTest,
    testing::ValuesIn(for_check_named("exec-blocked-check", blocked_worker_fault_cases)),
    row_name<fault_case>);

// A limit on descriptors or memory (EMFILE, ENFILE, ENOMEM) that refuses one
// of the descriptors the proof or the re-exec needs where /proc is mounted:
// reported at the call, never a quiet fall back to the weaker proof without
// /proc or to the exec by path. A worker may meet the limit first, as the
// main thread still announces the next.
const fault_case limit_fault_cases[] = {
	{ "ProcDirectoryRefused", "open:/proc", 0, ENFILE, "",
	  "open /proc\n: Too many open files in system\n" },
	{ "ThreadStatusRefused", "openat:/status", 0, EMFILE, "",
	  "open /proc/PID/task/TID/status\n: Too many open files\n" },
	{ "SleepersStatEntryRefused", "openat:/stat", 0, EMFILE, "",
	  "open /proc/PID/task/TID/stat\n: Too many open files\n" },
	{ "RunningFileRefused", "open:/proc/self/exe", 0, ENOMEM, "",
	  "open /proc/self/exe\n: Cannot allocate memory\n" },
	{ "StatusForTheTracerRefused", "open:/proc/self/status", 0, EMFILE, "",
	  "open /proc/self/status\n: Too many open files\n" },
};

class LimitFaultTest : public FaultInjectionTest {};

TEST_P(LimitFaultTest, ReportsTheRefusedDescriptorAndExitsOne)
{
	expect_reported(FAULT_INJECT_LIB, true);
}

INSTANTIATE_TEST_SUITE_P(Limits, LimitFaultTest, testing::ValuesIn(for_every_check(limit_fault_cases)),
    row_name<fault_case>);

INSTANTIATE_TEST_SUITE_P(Calls, FaultInjectionTest,
    testing::ValuesIn(for_every_check(fault_cases) +
	for_every_check_but("exec-race-check", exec_fault_cases) +
	for_every_check_but("exec-blocked-check", two_worker_fault_cases) +
	for_check_named("exec-blocked-check", blocked_fault_cases) +
	for_check_named("exec-tid-check", tid_fault_cases) +
	for_checks_named({ "exec-nonleader-check", "exec-zombie-leader-check",
	    "exec-signals-check", "exec-failed-check" }, worker_exec_id_fault_cases) +
	for_check_named("exec-zombie-leader-check", zombie_leader_fault_cases) +
	for_check_named("exec-race-check", race_fault_cases) +
	race_exec_fault_rows() +
	for_check_named("exec-signals-check", signals_fault_cases) +
	for_check_named("exec-ptrace-check", ptrace_fault_cases) +
	for_check_named("exec-failed-check", failed_fault_cases)),
    row_name<fault_case>);

// A platform whose exec breaks the guarantee, and how the check's FAIL line
// must show it: groups of the check's FAIL form and the process started.
struct broken_exec_case {
	const char *name;
	const char *library;
	void (*expect)(const std::smatch &m, const std::string &pid);
	// For the library. Where the exec leaves threads of the old image in
	// the process, the new image would find them before it compares IDs
	// (hostile_test.cpp): an exec that drops the environment hands it
	// nothing to look for, so that its IDs are what shows the fault.
	std::vector<std::string> env = {};
};

// The FAIL line names the launcher's ID first, then the ID the new image
// ran as.
void tid_runs_in_child(const std::smatch &m, const std::string &pid)
{
	EXPECT_EQ(m[1].str(), pid) << "the launcher's ID comes first";
	EXPECT_NE(m[2].str(), pid) << "the child's ID comes second";
}

// The FAIL line names worker 1's former ID, the thread and process the new
// image ran as, and the main thread's ID.
void nonleader_ids(const std::smatch &m, const std::string &pid)
{
	EXPECT_EQ(m[4].str(), pid) << "the main thread's ID is the process ID";
	EXPECT_NE(m[1].str(), pid) << "worker 1 had an ID of its own";
}

void nonleader_kept_caller_id(const std::smatch &m, const std::string &pid)
{
	nonleader_ids(m, pid);
	EXPECT_EQ(m[2].str(), m[1].str()) << "the new image kept the caller's ID";
	EXPECT_EQ(m[3].str(), pid);
}

void nonleader_runs_in_child(const std::smatch &m, const std::string &pid)
{
	nonleader_ids(m, pid);
	EXPECT_EQ(m[2].str(), m[3].str()) << "the new image is a child's main thread";
	EXPECT_NE(m[3].str(), pid);
}

void nonleader_runs_in_new_thread(const std::smatch &m, const std::string &pid)
{
	nonleader_ids(m, pid);
	EXPECT_NE(m[2].str(), m[1].str());
	EXPECT_NE(m[2].str(), pid);
	EXPECT_EQ(m[3].str(), pid);
}

class BrokenExecTest : public PreloadTest<check_row<broken_exec_case>> {};

// If any of these ever says OK, the check cannot see the fault it exists to
// find.
TEST_P(BrokenExecTest, SaysFail)
{
	const broken_exec_case &c = GetParam().c;
	child_result r = run_with(c.library, c.env);
	ASSERT_EQ(r.exec_errno, 0) << "could not run: " << describe(r);

	std::smatch m;
	ASSERT_TRUE(std::regex_match(r.err, m, std::regex(std::string("^") + chk().any_fail_form +
	    "\n$"))) << "stderr: " << r.err;
	c.expect(m, std::to_string(r.pid));
	EXPECT_EQ(r.out, chk().progress);
	EXPECT_EQ(describe(r), "exit 1");
}

const broken_exec_case tid_broken_exec_cases[] = {
	// The exec runs the new image in a child process.
	{ "RunsImageInChild", EXEC_IN_CHILD_LIB, tid_runs_in_child },
};

// The checks whose exec a worker makes: the companion; after the main
// thread's exit; under signal state, where the FAIL line starts with the
// companion's groups and goes on with whatever else differs; and the real
// exec after the failed ones. The FAIL line has the companion's groups.
const broken_exec_case worker_exec_broken_exec_cases[] = {
	// The exec runs the new image in the calling thread, which keeps its
	// ID, and leaves the other threads as they were: asleep, or the main
	// thread a zombie.
	{ "KeepsCallerIdAndThreads", EXEC_KEEPS_THREADS_LIB, nonleader_kept_caller_id,
	  { "EXEC_DROPS_ENVIRONMENT=1" } },
	// The exec runs the new image in a child process.
	{ "RunsImageInChild", EXEC_IN_CHILD_LIB, nonleader_runs_in_child },
	// The exec starts the new image over in a fresh thread.
	{ "RunsImageInNewThread", EXEC_IN_NEW_THREAD_LIB, nonleader_runs_in_new_thread,
	  { "EXEC_DROPS_ENVIRONMENT=1" } },
};

INSTANTIATE_TEST_SUITE_P(Platforms, BrokenExecTest,
    testing::ValuesIn(for_check_named("exec-tid-check", tid_broken_exec_cases) +
	for_checks_named({ "exec-nonleader-check", "exec-zombie-leader-check",
	    "exec-signals-check", "exec-failed-check" }, worker_exec_broken_exec_cases)),
    row_name<broken_exec_case>);

// Where memfds cannot serve, the failed execs are of temporary files, which
// the check removes before its real exec; where the kernel does not know
// MFD_EXEC, a memfd made without it is executable anyway.
struct memfd_case {
	const char *name;
	std::vector<std::string> env; // for tests/fixtures/fault_inject.c
};

class MemfdFallbackTest : public PreloadTest<check_row<memfd_case>> {};

TEST_P(MemfdFallbackTest, PassesAndLeavesNoTemporaryFile)
{
	temp_dir tmp;
	ASSERT_FALSE(tmp.path().empty());
	std::vector<std::string> env = GetParam().c.env;
	env.push_back("TMPDIR=" + tmp.path());
	child_result r = run_with(FAULT_INJECT_LIB, env);
	ASSERT_EQ(r.exec_errno, 0) << "could not run: " << describe(r);
	EXPECT_TRUE(std::regex_match(r.err,
	    std::regex(chk().ok_pattern(std::to_string(r.pid)) + "\n"))) << r.err;
	EXPECT_EQ(describe(r), "exit 0");
	EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "temporary files left behind";
}

const memfd_case memfd_cases[] = {
	// No memfds at all: an old kernel, an emulator, a filter.
	{ "NoMemfds", { "FAULT_MISSING=memfd_create" } },
	// vm.memfd_noexec = 2 refuses the executable memfd (the second).
	{ "ExecutableMemfdRefused", { "FAULT_CALL=memfd_create", "FAULT_NTH=2",
	  "FAULT_ERRNO=" + std::to_string(EACCES) } },
	// A kernel before MFD_EXEC refuses the flag as unknown.
	{ "ExecFlagUnknown", { "FAULT_CALL=memfd_create", "FAULT_NTH=2",
	  "FAULT_ERRNO=" + std::to_string(EINVAL) } },
	// No memfds, and $TMPDIR refuses a file: the next place, /tmp.
	{ "TemporaryDirectoryRefused", { "FAULT_MISSING=memfd_create", "FAULT_CALL=mkstemp",
	  "FAULT_NTH=1", "FAULT_ERRNO=" + std::to_string(EROFS) } },
};

// However the launcher's image ends, its temporary files go with it: a
// failed call after the first is made, a FAIL, a failed exec that never
// returns. Without memfds, so that there are files.
struct leftover_case {
	const char *name;
	std::vector<std::string> env; // for the libraries, over LD_PRELOAD's
	const char *err;              // a pattern
};

class LeavesNoTemporaryFileTest : public PreloadTest<check_row<leftover_case>> {};

TEST_P(LeavesNoTemporaryFileTest, RemovesThemAndExitsOne)
{
	temp_dir tmp;
	ASSERT_FALSE(tmp.path().empty());
	std::vector<std::string> env = GetParam().c.env;
	env.push_back("TMPDIR=" + tmp.path());
	env.push_back("FAULT_MISSING=memfd_create");
	child_result r = run_with((std::string(FAULT_INJECT_LIB) + ":" + FAILED_EXEC_LIB).c_str(),
	    env);
	ASSERT_EQ(r.exec_errno, 0) << "could not run: " << describe(r);
	EXPECT_TRUE(std::regex_match(r.err, std::regex(GetParam().c.err))) << r.err;
	EXPECT_EQ(describe(r), "exit 1");
	EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "temporary files left behind";
}

const leftover_case leftover_cases[] = {
	// The first file's contents cannot be written.
	{ "WriteFails", { "FAULT_CALL=write", "FAULT_NTH=1", "FAULT_ERRNO=" + std::to_string(EIO) },
	  "write\n: Input/output error\n" },
	// The second file cannot be made once the first is there.
	{ "SecondFileFails", { "FAULT_CALL=mkstemp", "FAULT_NTH=2",
	  "FAULT_ERRNO=" + std::to_string(ENOSPC) }, "mkstemp\n: No space left on device\n" },
	{ "FailedExecReturnsZero", { "FAILED_EXEC=returns-zero" },
	  "FAIL: exec of a missing file returned 0 \\(errno 0\\), expected -1 with ENOENT\n" },
	{ "FailedExecNeverReturns", { "FAILED_EXEC=hangs" },
	  "FAIL: the failed exec of a missing file from thread [0-9]+ has not returned after 3 "
	  "seconds\n" },
};

INSTANTIATE_TEST_SUITE_P(Checks, LeavesNoTemporaryFileTest,
    testing::ValuesIn(for_check_named("exec-failed-check", leftover_cases)),
    row_name<leftover_case>);

// An exec returns only when it fails, with -1 and an errno. One that
// returns 0 ran nothing and failed at nothing: a broken exec, and a FAIL in
// every check, whatever errno was left from before (ENOSYS here, which
// would send the check on to an exec by path that then runs).
struct returns_zero_case {
	const char *name;
	std::vector<std::string> env; // for tests/fixtures/fault_inject.c
	const char *call;
	const char *note = ""; // what the check says after its progress ({check} its name)
};

class ExecReturnsZeroTest : public PreloadTest<check_row<returns_zero_case>> {};

TEST_P(ExecReturnsZeroTest, SaysFail)
{
	const returns_zero_case &c = GetParam().c;
	child_result r = run_with(FAULT_INJECT_LIB, c.env);
	ASSERT_EQ(r.exec_errno, 0) << "could not run: " << describe(r);
	EXPECT_TRUE(std::regex_match(r.err, std::regex(std::string("FAIL: ") + c.call +
	    " from thread [0-9]+ returned 0, neither running the new image nor failing\n")))
	    << r.err;
	EXPECT_EQ(r.out, chk().progress + for_check(chk(), c.note));
	EXPECT_EQ(describe(r), "exit 1");
}

const returns_zero_case returns_zero_cases[] = {
	{ "ExecOfDescriptor", { "FAULT_RETURNS_ZERO=execveat" }, "execveat" },
	{ "ExecOfDescriptorAndPath", { "FAULT_RETURNS_ZERO=execveat,execv" }, "execveat" },
	// Where the platform has no exec of a descriptor, the exec by path.
	{ "ExecByPath", { "FAULT_MISSING=execveat", "FAULT_RETURNS_ZERO=execv" }, "execv",
	  exec_by_path_note },
};

INSTANTIATE_TEST_SUITE_P(Platforms, ExecReturnsZeroTest,
    testing::ValuesIn(for_every_check(returns_zero_cases)), row_name<returns_zero_case>);

// Each of exec-failed-check's key comparisons, removed (tests/CMakeLists.txt
// makes the mutants from its launcher), lets a broken failed exec pass that
// the real check fails (hostile_test.cpp): the negative controls hang on
// these comparisons, and a mutant that they did not tell apart would show
// that they test nothing.
struct comparison_mutant_case {
	const char *name;
	const char *check;
	const char *mutant; // a build of the check with one comparison undone
	// What makes the platform's fault real for both: each "NAME=value"
	// goes into the environment, a preloaded library's path included;
	// and a launcher (with its arguments) that starts each, if any.
	std::vector<std::string> env;
	std::vector<std::string> launcher = {};
};

class ComparisonMutantTest : public testing::TestWithParam<comparison_mutant_case> {};

TEST_P(ComparisonMutantTest, PassesWhereTheRealCheckFails)
{
	const comparison_mutant_case &c = GetParam();
	const check &k = check_named(c.check);
	for (const std::string &program : { std::string(c.mutant), program_path(k) }) {
		child_spec job;
		job.argv = c.launcher;
		job.argv.push_back(program);
		job.file = job.argv[0];
		job.env = c.env;
		job.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
		job.timeout_ms = 5000;
		child_result r = run_child(job);
		ASSERT_EQ(r.exec_errno, 0) << "could not run " << program << ": " << describe(r);
		bool mutant = program == c.mutant;
		EXPECT_EQ(describe(r), mutant ? "exit 0" : "exit 1") << program << ":\n" << r.err;
		EXPECT_EQ(r.err.find("FAIL: ") == std::string::npos, mutant) << program << ":\n" << r.err;
	}
}

const comparison_mutant_case comparison_mutant_cases[] = {
	{ "AnyErrno", "exec-failed-check", FAILED_CHECK_MUTANT_ANY_ERRNO,
		{ std::string("LD_PRELOAD=") + FAILED_EXEC_LIB, "FAILED_EXEC=enoent" }, {} },
	{ "AnyThreadId", "exec-failed-check", FAILED_CHECK_MUTANT_ANY_ID,
		{ std::string("LD_PRELOAD=") + FAILED_EXEC_LIB, "FAILED_EXEC=others-new-ids" }, {} },
	{ "AnyTimer", "exec-timers-check", TIMERS_CHECK_MUTANT_ANY_TIMER,
		{ std::string("LD_PRELOAD=") + EXEC_TIMERS_FAULT_LIB, "EXEC_TIMERS_FAULT=keep-timer" }, {} },
	{ "PendingSignal", "exec-timers-check", TIMERS_CHECK_MUTANT_PENDING_SIGNAL,
		{ std::string("LD_PRELOAD=") + EXEC_TIMERS_FAULT_LIB, "EXEC_TIMERS_FAULT=keep-signal" }, {} },
	{ "SignalAgain", "exec-timers-check", TIMERS_CHECK_MUTANT_SIGNAL_AGAIN,
		{ std::string("LD_PRELOAD=") + EXEC_TIMERS_FAULT_LIB,
		  "EXEC_TIMERS_FAULT=timer-fires-on" }, {} },
	{ "SilentIntervalTimer", "exec-timers-check", TIMERS_CHECK_MUTANT_SILENT_INTERVAL_TIMER,
		{ std::string("LD_PRELOAD=") + EXEC_TIMERS_FAULT_LIB,
		  "EXEC_TIMERS_FAULT=silent-itimer" }, {} },
	{ "StoppedCpuTimer", "exec-timers-check", TIMERS_CHECK_MUTANT_STOPPED_CPU_TIMER,
		{ std::string("LD_PRELOAD=") + EXEC_TIMERS_FAULT_LIB,
		  "EXEC_TIMERS_FAULT=stop-cpu-timer" }, {} },
	// A kernel that never learns of the holder's robust list: the child's
	// lock call ends with ETIMEDOUT, which only the comparison with
	// EOWNERDEAD tells from the release.
	{ "AnyLockResult", "exec-robust-check", ROBUST_CHECK_MUTANT_ANY_RESULT, {},
		{ SECCOMP_LAUNCHER, "succeed", "set_robust_list" } },
	{ "NoSignalNeeded", "exec-children-check", CHILDREN_CHECK_MUTANT_NO_SIGNAL_NEEDED,
		{ std::string("LD_PRELOAD=") + CHILDREN_FAULT_LIB, "EXEC_CHILDREN_FAULT=no-death-signal" }, {} },
	{ "OwnSignalAllowed", "exec-children-check", CHILDREN_CHECK_MUTANT_OWN_SIGNAL_ALLOWED,
		{ std::string("LD_PRELOAD=") + CHILDREN_FAULT_LIB, "EXEC_CHILDREN_FAULT=signal-own" }, {} },
	{ "AnyNice", "exec-identity-check", IDENTITY_CHECK_MUTANT_ANY_NICE,
		{ std::string("LD_PRELOAD=") + IDENTITY_FAULT_LIB, "IDENTITY_FAULT=main-nice" }, {} },
};

INSTANTIATE_TEST_SUITE_P(Checks, ComparisonMutantTest,
    testing::ValuesIn(comparison_mutant_cases),
    [](const testing::TestParamInfo<comparison_mutant_case> &info) {
	    std::string name = std::string(info.param.check) + "_" + info.param.name;
	    for (char &ch : name)
		    if (ch == '-')
			    ch = '_';
	    return name;
    });

INSTANTIATE_TEST_SUITE_P(Checks, MemfdFallbackTest,
    testing::ValuesIn(for_check_named("exec-failed-check", memfd_cases)),
    row_name<memfd_case>);

class RealFaultTest : public ProgramTest<const check *> {};

// A sanitizer's shadow memory alone needs more address space than this
// limit leaves, so a sanitized build has no such case.
#ifndef EXEC_CHECKS_SANITIZED
TEST_P(RealFaultTest, AddressSpaceTooSmallForStacksFailsAtPthreadCreate)
{
	child_spec job;
	job.file = program();
	job.argv = { job.file };
	job.timeout_ms = 2000;
	// Room for the program and the C library, not for an 8 MiB thread
	// stack.
	job.stack_size = 8 << 20;
	job.address_space = 6 << 20;

	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run: " << describe(r);
	EXPECT_EQ(describe(r), "exit 1");
	EXPECT_EQ(r.out, "Creating thread 0\n");
	EXPECT_EQ(r.err, "pthread_create\n: Resource temporarily unavailable\n");
}

INSTANTIATE_TEST_SUITE_P(Checks, RealFaultTest, testing::ValuesIn(every_check()),
    check_test_name);
#endif

} // namespace
