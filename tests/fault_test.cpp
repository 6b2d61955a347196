// Every way the launcher's set-up can fail is reported at the call that
// failed, with the real cause, and ends with status 1 and no verdict; and a
// platform whose exec does not keep the thread ID is caught.

#include <gtest/gtest.h>

#include <regex>

#include "child.h"

namespace {

const char *const progress = "Creating thread 0\nCreating thread 1\n";

// Runs of the program with a library preloaded into it.
class PreloadTest : public testing::Test {
protected:
	void SetUp() override
	{
		if (!is_dynamic_program(program_path()))
			SKIP_OR_FAIL(program_path() +
			    " is not dynamically linked: LD_PRELOAD cannot reach it");
	}

	child_result run_with(const char *library, std::vector<std::string> env)
	{
		child_spec job;
		job.file = program_path();
		job.argv = { job.file };
		job.env = std::move(env);
		job.env.push_back(std::string("LD_PRELOAD=") + library);
		// A sanitizer runtime wants to be loaded first; the shims
		// only stand in for C library calls, so let it come second.
		job.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
		job.timeout_ms = 5000;
		return run_child(job);
	}
};

struct fault_case {
	const char *name;
	const char *call;
	int nth;
	int error;
	const char *out;
	const char *err;
};

void PrintTo(const fault_case &c, std::ostream *os)
{
	*os << c.name;
}

class FaultInjectionTest : public PreloadTest,
			   public testing::WithParamInterface<fault_case> {};

TEST_P(FaultInjectionTest, ReportsTheFailedCallAndExitsOne)
{
	const fault_case &c = GetParam();
	child_result r = run_with(FAULT_INJECT_LIB, {
		std::string("FAULT_CALL=") + c.call,
		"FAULT_NTH=" + std::to_string(c.nth),
		"FAULT_ERRNO=" + std::to_string(c.error),
	});
	ASSERT_EQ(r.exec_errno, 0) << "could not run: " << describe(r);
	// A timeout here is the failure that matters most: the program
	// re-executing itself without end.
	EXPECT_EQ(describe(r), "exit 1");
	EXPECT_EQ(r.out, c.out);
	EXPECT_EQ(r.err, c.err);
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
	{ "Exec", "execv", 1, E2BIG, progress,
	  "execv\n: Argument list too long\n" },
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
