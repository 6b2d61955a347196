// Every way a launcher's set-up can fail is reported at the call that
// failed, with the real cause, and ends with status 1 and no verdict; and
// platforms whose exec does not keep the guarantee are caught.

#include <gtest/gtest.h>

#include <regex>

#include "child.h"
#include "preload.h"

namespace {

TEST_P(FaultInjectionTest, ReportsTheFailedCallAndExitsOne)
{
	expect_reported(FAULT_INJECT_LIB);
}

// The calls every check makes, in the same order.
const fault_case fault_cases[] = {
	{ "AttrInit", "pthread_attr_init", 1, ENOMEM, "",
	  "pthread_attr_init\n: Cannot allocate memory\n" },
	{ "AttrSetDetachState", "pthread_attr_setdetachstate", 1, EINVAL, "",
	  "pthread_attr_setdetachstate\n: Invalid argument\n" },
	{ "FirstThread", "pthread_create", 1, EAGAIN, "Creating thread 0\n",
	  "pthread_create\n: Resource temporarily unavailable\n" },
	{ "SignalMask", "pthread_sigmask", 1, EINVAL, "",
	  "pthread_sigmask\n: Invalid argument\n" },
	{ "Exec", "execveat", 1, E2BIG, "{progress}",
	  "execveat\n: Argument list too long\n" },
	// A file for another processor, started by an emulator by hand: the
	// report says what the re-exec lacks.
	{ "ExecFormatError", "execveat", 1, ENOEXEC, "{progress}",
	  "execveat\n: Exec format error\n{check}: this file is for another processor: "
	  "its re-exec needs binfmt_misc to hand it to an emulator, as "
	  "exec-tid-check(1) shows under NOTES\n" },
	// Where the platform cannot exec a descriptor, the exec by path is
	// the one that fails.
	{ "ExecByPath", "execv", 1, E2BIG, "{progress}",
	  "execv\n: Argument list too long\n", "execveat" },
};

// The checks with two workers, whose second start is their last.
const fault_case two_worker_fault_cases[] = {
	{ "SecondThread", "pthread_create", 2, EPERM, "{progress}",
	  "pthread_create\n: Operation not permitted\n" },
};

// exec-blocked-check: each of its six starts, its one ID, and the set-up
// of the waits' bounds.
const fault_case blocked_fault_cases[] = {
	{ "SecondThread", "pthread_create", 2, EPERM, "Creating thread 0\nCreating thread 1\n",
	  "pthread_create\n: Operation not permitted\n" },
	{ "LastThread", "pthread_create", 6, EAGAIN, "{progress}",
	  "pthread_create\n: Resource temporarily unavailable\n" },
	{ "ArgumentAllocation", "asprintf", 1, ENOMEM, "{progress}",
	  "asprintf\n: Cannot allocate memory\n" },
	{ "BoundHandler", "sigaction", 1, EINVAL, "",
	  "sigaction\n: Invalid argument\n" },
	{ "LoopBoundHandler", "sigaction", 2, EINVAL, "",
	  "sigaction\n: Invalid argument\n" },
	{ "Pipe", "pipe2", 1, EMFILE, "",
	  "pipe2\n: Too many open files\n" },
};

// The arguments of the re-exec, which each check builds its own way.
const fault_case tid_fault_cases[] = {
	{ "ArgumentAllocation", "asprintf", 1, ENOMEM, "{progress}",
	  "asprintf\n: Cannot allocate memory\n" },
};

const fault_case nonleader_fault_cases[] = {
	{ "MainThreadIdText", "asprintf", 1, ENOMEM, "{progress}",
	  "asprintf\n: Cannot allocate memory\n" },
	{ "FormerIdText", "asprintf", 2, ENOMEM, "{progress}",
	  "asprintf\n: Cannot allocate memory\n" },
};

// The same two IDs, and worker 1's join of the main thread, which comes
// after them.
const fault_case zombie_leader_fault_cases[] = {
	{ "MainThreadIdText", "asprintf", 1, ENOMEM, "{progress}",
	  "asprintf\n: Cannot allocate memory\n" },
	{ "FormerIdText", "asprintf", 2, ENOMEM, "{progress}",
	  "asprintf\n: Cannot allocate memory\n" },
	{ "JoinOfTheMainThread", "pthread_join", 1, EDEADLK, "{progress}",
	  "pthread_join\n: Resource deadlock avoided\n" },
};

// The set-up calls exec-blocked-check's workers make for themselves, while
// the main thread may still be starting the others: the report is exact,
// the progress any first part of it.
const fault_case blocked_worker_fault_cases[] = {
	{ "FirstTimer", "timer_create", 1, EAGAIN, "",
	  "timer_create\n: Resource temporarily unavailable\n" },
	{ "LastTimer", "timer_create", 3, EAGAIN, "",
	  "timer_create\n: Resource temporarily unavailable\n" },
	{ "TimerStart", "timer_settime", 2, EINVAL, "",
	  "timer_settime\n: Invalid argument\n" },
	{ "SuspendersMask", "pthread_sigmask", 2, EINVAL, "",
	  "pthread_sigmask\n: Invalid argument\n" },
};

class WorkerFaultTest : public FaultInjectionTest {};

TEST_P(WorkerFaultTest, ReportsTheFailedCallAndExitsOne)
{
	const fault_case &c = GetParam().c;
	const check &k = chk();
	child_result r = run_with(FAULT_INJECT_LIB, {
		std::string("FAULT_CALL=") + c.call,
		"FAULT_NTH=" + std::to_string(c.nth),
		"FAULT_ERRNO=" + std::to_string(c.error),
	});
	ASSERT_EQ(r.exec_errno, 0) << "could not run: " << describe(r);
	EXPECT_EQ(describe(r), "exit 1");
	EXPECT_EQ(std::string(k.progress).compare(0, r.out.size(), r.out), 0)
	    << "stdout: " << r.out;
	EXPECT_EQ(r.err, for_check(k, c.err));
}

INSTANTIATE_TEST_SUITE_P(Calls, WorkerFaultTest,
    testing::ValuesIn(for_check_named("exec-blocked-check", blocked_worker_fault_cases)),
    row_name<fault_case>);

INSTANTIATE_TEST_SUITE_P(Calls, FaultInjectionTest,
    testing::ValuesIn(for_every_check(fault_cases) +
	for_every_check_but("exec-blocked-check", two_worker_fault_cases) +
	for_check_named("exec-blocked-check", blocked_fault_cases) +
	for_check_named("exec-tid-check", tid_fault_cases) +
	for_check_named("exec-nonleader-check", nonleader_fault_cases) +
	for_check_named("exec-zombie-leader-check", zombie_leader_fault_cases)),
    row_name<fault_case>);

// A platform whose exec breaks the guarantee, and how the check's FAIL line
// must show it: groups of the check's FAIL form and the process started.
struct broken_exec_case {
	const char *name;
	const char *library;
	void (*expect)(const std::smatch &m, const std::string &pid);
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
	child_result r = run_with(c.library, {});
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

const broken_exec_case nonleader_broken_exec_cases[] = {
	// The exec runs the new image in the calling thread, which keeps its
	// ID, and leaves the main thread and worker 0 asleep.
	{ "KeepsCallerIdAndThreads", EXEC_KEEPS_THREADS_LIB, nonleader_kept_caller_id },
	// The exec runs the new image in a child process.
	{ "RunsImageInChild", EXEC_IN_CHILD_LIB, nonleader_runs_in_child },
	// The exec starts the new image over in a fresh thread.
	{ "RunsImageInNewThread", EXEC_IN_NEW_THREAD_LIB, nonleader_runs_in_new_thread },
};

// After the main thread's exit the same broken execs must be caught: the
// FAIL line has the companion's groups.
const broken_exec_case zombie_leader_broken_exec_cases[] = {
	// The exec runs the new image in worker 1, which keeps its ID, and
	// leaves worker 0 asleep and the main thread a zombie.
	{ "KeepsCallerIdAndThreads", EXEC_KEEPS_THREADS_LIB, nonleader_kept_caller_id },
	// The exec runs the new image in a new process.
	{ "RunsImageInChild", EXEC_IN_CHILD_LIB, nonleader_runs_in_child },
	// The exec starts the new image over in a fresh thread.
	{ "RunsImageInNewThread", EXEC_IN_NEW_THREAD_LIB, nonleader_runs_in_new_thread },
};

INSTANTIATE_TEST_SUITE_P(Platforms, BrokenExecTest,
    testing::ValuesIn(for_check_named("exec-tid-check", tid_broken_exec_cases) +
	for_check_named("exec-nonleader-check", nonleader_broken_exec_cases) +
	for_check_named("exec-zombie-leader-check", zombie_leader_broken_exec_cases)),
    row_name<broken_exec_case>);

class RealFaultTest : public ProgramTest<const check *> {};

// A sanitizer's shadow memory alone needs more address space than this
// limit leaves, so a sanitized build has no such case.
#ifndef EXEC_TID_CHECK_SANITIZED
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
