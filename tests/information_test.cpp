// Asked for its usage or its version, as a harness probes a program, a check
// answers on standard output with status 0 and checks nothing: --help and
// --version as the one argument are never read as a thread ID (which would
// be 0, and a FAIL that reads as a broken kernel).

#include <gtest/gtest.h>

#include "child.h"

namespace {

struct information_case {
	const char *name;
	const char *arg;
	bool usage; // the usage text, else the version line
};

class InformationTest : public ProgramTest<check_row<information_case>> {};

TEST_P(InformationTest, AnswersOnStdoutWithStatusZero)
{
	const information_case &c = GetParam().c;
	child_spec job;
	job.file = program();
	job.argv = { job.file, c.arg };

	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << job.file << ": " << describe(r);
	std::string name = chk().name;
	if (c.usage) {
		EXPECT_TRUE(starts_with(r.out, ("usage: " + name + "\n").c_str())) << r.out;
		EXPECT_NE(r.out.find("Status 0 only when the check ran and the guarantee held"),
		    std::string::npos) << r.out;
	} else {
		EXPECT_EQ(r.out, name + " " EXEC_CHECK_VERSION "\n");
	}
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(describe(r), "exit 0");
}

const information_case information_cases[] = {
	{ "Help", "--help", true },
	{ "Version", "--version", false },
};

INSTANTIATE_TEST_SUITE_P(Options, InformationTest,
    testing::ValuesIn(for_every_check(information_cases)), row_name<information_case>);

} // namespace
