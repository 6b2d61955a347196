// Every way exec-nonleader-check's set-up can fail is reported at the call
// that failed, with the real cause, and ends with status 1 and no verdict;
// and platforms whose exec from a worker does not run the new image as the
// main thread are caught.

#include <gtest/gtest.h>

#include <regex>

#include "child.h"
#include "preload.h"

namespace {

const char *const progress = "Creating thread 0\nCreating thread 1\n";

TEST_P(FaultInjectionTest, ReportsTheFailedCallAndExitsOne)
{
	expect_reported(FAULT_INJECT_LIB);
}

const fault_case fault_cases[] = {
	{ "AttrInit", "pthread_attr_init", 1, ENOMEM, "",
	  "pthread_attr_init\n: Cannot allocate memory\n" },
	{ "AttrSetDetachState", "pthread_attr_setdetachstate", 1, EINVAL, "",
	  "pthread_attr_setdetachstate\n: Invalid argument\n" },
	{ "FirstThread", "pthread_create", 1, EAGAIN, "Creating thread 0\n",
	  "pthread_create\n: Resource temporarily unavailable\n" },
	{ "SecondThread", "pthread_create", 2, EPERM, progress,
	  "pthread_create\n: Operation not permitted\n" },
	{ "MainThreadIdText", "asprintf", 1, ENOMEM, progress,
	  "asprintf\n: Cannot allocate memory\n" },
	{ "FormerIdText", "asprintf", 2, ENOMEM, progress,
	  "asprintf\n: Cannot allocate memory\n" },
	{ "SignalMask", "pthread_sigmask", 1, EINVAL, "",
	  "pthread_sigmask\n: Invalid argument\n" },
	{ "Exec", "execveat", 1, E2BIG, progress,
	  "execveat\n: Argument list too long\n" },
	// Where the platform cannot exec a descriptor, the exec by path is
	// the one that fails.
	{ "ExecByPath", "execv", 1, E2BIG, progress,
	  "execv\n: Argument list too long\n", "execveat" },
};

INSTANTIATE_TEST_SUITE_P(Calls, FaultInjectionTest, testing::ValuesIn(fault_cases),
    [](const testing::TestParamInfo<fault_case> &info) { return info.param.name; });

struct broken_exec_case {
	const char *name;
	const char *library;
	enum { caller_id, child_id, new_thread_id } runs_as;
};

void PrintTo(const broken_exec_case &c, std::ostream *os)
{
	*os << c.name;
}

class NonleaderBrokenExecTest : public PreloadTest,
				public testing::WithParamInterface<broken_exec_case> {};

// If any of these ever says OK, the check cannot see the fault it exists to
// find.
TEST_P(NonleaderBrokenExecTest, SaysFail)
{
	const broken_exec_case &c = GetParam();
	child_result r = run_with(c.library, {});
	ASSERT_EQ(r.exec_errno, 0) << "could not run: " << describe(r);

	std::smatch m;
	static const std::regex verdict(R"(^FAIL: exec from thread (\d+) runs as thread (\d+) )"
	    R"(of process (\d+), not as Parent PID (\d+)\n$)");
	ASSERT_TRUE(std::regex_match(r.err, m, verdict)) << "stderr: " << r.err;
	const std::string pid = std::to_string(r.pid);
	const std::string former = m[1], tid = m[2], process = m[3], main_id = m[4];
	EXPECT_EQ(main_id, pid) << "the main thread's ID is the process ID";
	EXPECT_NE(former, pid) << "worker 1 had an ID of its own";
	switch (c.runs_as) {
	case broken_exec_case::caller_id:
		EXPECT_EQ(tid, former) << "the new image kept the caller's ID";
		EXPECT_EQ(process, pid);
		break;
	case broken_exec_case::child_id:
		EXPECT_EQ(tid, process) << "the new image is a child's main thread";
		EXPECT_NE(process, pid);
		break;
	case broken_exec_case::new_thread_id:
		EXPECT_NE(tid, former);
		EXPECT_NE(tid, pid);
		EXPECT_EQ(process, pid);
		break;
	}
	EXPECT_EQ(r.out, progress);
	EXPECT_EQ(describe(r), "exit 1");
}

const broken_exec_case broken_exec_cases[] = {
	// The exec runs the new image in the calling thread, which keeps its
	// ID, and leaves the main thread and worker 0 asleep.
	{ "KeepsCallerIdAndThreads", EXEC_KEEPS_THREADS_LIB, broken_exec_case::caller_id },
	// The exec runs the new image in a child process.
	{ "RunsImageInChild", EXEC_IN_CHILD_LIB, broken_exec_case::child_id },
	// The exec starts the new image over in a fresh thread.
	{ "RunsImageInNewThread", EXEC_IN_NEW_THREAD_LIB, broken_exec_case::new_thread_id },
};

INSTANTIATE_TEST_SUITE_P(Platforms, NonleaderBrokenExecTest, testing::ValuesIn(broken_exec_cases),
    [](const testing::TestParamInfo<broken_exec_case> &info) { return info.param.name; });

} // namespace
