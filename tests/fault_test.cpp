// Every way the launcher's set-up can fail is reported at the call that
// failed, with the real cause, and ends with status 1 and no verdict; and a
// platform whose exec does not keep the thread ID is caught.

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
	{ "ArgumentAllocation", "asprintf", 1, ENOMEM, progress,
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

// If this ever says OK, the check cannot see the fault it exists to find.
TEST_F(PreloadTest, ExecThatRunsTheImageInAChildIsCaught)
{
	child_result r = run_with(EXEC_IN_CHILD_LIB, {});
	ASSERT_EQ(r.exec_errno, 0) << "could not run: " << describe(r);

	std::smatch m;
	static const std::regex verdict(R"(^FAIL: Parent PID (\d+) != Parent PID (\d+)\n$)");
	ASSERT_TRUE(std::regex_match(r.err, m, verdict)) << "stderr: " << r.err;
	EXPECT_EQ(m[1].str(), std::to_string(r.pid)) << "the launcher's ID comes first";
	EXPECT_NE(m[2].str(), std::to_string(r.pid)) << "the child's ID comes second";
	EXPECT_EQ(r.out, progress);
	EXPECT_EQ(describe(r), "exit 1");
}

// A sanitizer's shadow memory alone needs more address space than this
// limit leaves, so a sanitized build has no such case.
#ifndef EXEC_TID_CHECK_SANITIZED
TEST(RealFaultTest, AddressSpaceTooSmallForStacksFailsAtPthreadCreate)
{
	child_spec job;
	job.file = program_path();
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
#endif

} // namespace
