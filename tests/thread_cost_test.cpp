// What a check's threads cost beyond their work: how they end, and how the
// thread that awaits the sleepers waits for them. Each is a real fault of
// cost where it goes wrong, and none shows in a verdict.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "child.h"
#include "preload.h"

namespace {

// Neither suite reads a sanitized build: its run time loads libgcc_s at
// start and yields in threads of its own.
#ifndef EXEC_CHECKS_SANITIZED

// The checks whose pass ends the main thread with the C library's
// pthread_exit, so that the verdict covers that exit too. glibc's dynamic
// build carries it out by loading libgcc_s.so.1 by dlopen. Every other
// check ends its threads as the kernel does and loads nothing once started.
const char *const ends_by_pthread_exit[] = { "exec-tid-check" };

bool ends_by_thread_library(const check &k)
{
	for (const char *name : ends_by_pthread_exit)
		if (std::string(k.name) == name)
			return true;
	return false;
}

class ThreadEndTest : public ProgramTest<const check *> {
protected:
	void SetUp() override
	{
		ProgramTest<const check *>::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		if (!is_dynamic_program(program()))
			SKIP_OR_FAIL(program() + " is not dynamically linked: it loads nothing");
	}
};

// The dynamic loader's log of both images (LD_DEBUG=files, one file a
// process, appended to by the re-exec) names each library it loads, and
// one that dlopen loads as "dynamically loaded by".
TEST_P(ThreadEndTest, LoadsTheUnwinderOnlyForPthreadExit)
{
	temp_dir tmp;
	ASSERT_FALSE(tmp.path().empty());
	child_spec job;
	job.file = program();
	job.argv = { job.file };
	job.env = { "LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + tmp.path() + "/loader" };
	child_result r = run_child(job);
	ASSERT_EQ(describe(r), "exit 0") << r.err;
	EXPECT_EQ(r.out, launcher_stdout(chk()));

	std::ifstream in(tmp.path() + "/loader." + std::to_string(r.pid));
	ASSERT_TRUE(in) << "the dynamic loader wrote no log";
	std::string line, late;
	while (std::getline(in, line))
		if (line.find("dynamically loaded by") != std::string::npos)
			late += line + "\n";
	if (ends_by_thread_library(chk()))
		EXPECT_NE(late.find("libgcc_s.so"), std::string::npos)
		    << "its pass no longer ends by pthread_exit; loaded late:\n" << late;
	else
		EXPECT_EQ(late, "") << "a library loaded after the start, as pthread_exit loads "
		    "the unwinder";
}

INSTANTIATE_TEST_SUITE_P(Checks, ThreadEndTest, testing::ValuesIn(every_check()),
    check_test_name);

// Every sleeper's check-in made 30 ms late (tests/fixtures/slow_check_in.c):
// the thread that awaits them must sleep until a check-in wakes it, not
// yield in a loop, which made about 800 calls of sched_yield meanwhile. A
// few may overlap a late sleeper where another wait yields (the
// zombie-leader check's worker 1 watching the main thread become a zombie).
class CheckInTest : public PreloadTest<const check *> {};

TEST_P(CheckInTest, AwaitsLateSleepersWithoutYielding)
{
	temp_dir tmp;
	ASSERT_FALSE(tmp.path().empty());
	const std::string yields = tmp.path() + "/yields";
	child_result r = run_with(SLOW_CHECK_IN_LIB, { "YIELDS_FILE=" + yields });
	ASSERT_EQ(describe(r), "exit 0") << r.err;
	EXPECT_EQ(r.out, launcher_stdout(chk()));
	EXPECT_TRUE(std::regex_match(r.err,
	    std::regex(chk().ok_pattern(std::to_string(r.pid)) + "\n"))) << r.err;
	struct stat st = {};
	long count = stat(yields.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
	EXPECT_LE(count, 20) << count << " calls of sched_yield while a sleeper was late";
}

INSTANTIATE_TEST_SUITE_P(Checks, CheckInTest, testing::ValuesIn(every_check()),
    check_test_name);

#endif

} // namespace
