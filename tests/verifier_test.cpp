// The verifier says OK, and ends with status 0, exactly when its argument
// reads as its own thread ID; any other value is a FAIL naming both IDs.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "child.h"

namespace {

struct verifier_case {
	const char *name;
	std::vector<std::string> args; // after argv[0]; tokens stand for the ID
	bool ok;
	const char *parsed;            // the value a FAIL line must name first
};

// Failure messages name the case rather than dumping its bytes.
void PrintTo(const verifier_case &c, std::ostream *os)
{
	*os << c.name;
}


// The child is exec'ed straight from fork, so its process ID is the thread
// ID of its main thread: the value a correct verifier must accept.
const verifier_case verifier_cases[] = {
	{ "OwnId", { "{pid}" }, true, nullptr },
	{ "LeadingBlanks", { " \t{pid}" }, true, nullptr },
	{ "LeadingPlus", { "+{pid}" }, true, nullptr },
	{ "LeadingZeros", { "00{pid}" }, true, nullptr },
	{ "TrailingLetters", { "{pid}abc" }, true, nullptr },
	{ "ExtraArguments", { "{pid}", "1", "extra" }, true, nullptr },
	{ "OnlyFirstArgumentCounts", { "1", "{pid}" }, false, "1" },
	{ "Zero", { "0" }, false, "0" },
	{ "Empty", { "" }, false, "0" },
	{ "NoDigits", { "abc" }, false, "0" },
	{ "SignAndBlanksOnly", { " -" }, false, "0" },
	{ "Negated", { "-{pid}" }, false, "-{pid}" },
	{ "DigitsAppended", { "{pid}0" }, false, "{pid}0" },
	{ "JustAboveRange", { "2147483648" }, false, "2147483647" },
	{ "FarAboveRange", { "99999999999999999999" }, false, "2147483647" },
	{ "JustBelowRange", { "-2147483649" }, false, "-2147483648" },
	{ "FarBelowRange", { "-99999999999999999999" }, false, "-2147483648" },
	// Keeping the low 32 bits of this value would turn it into the ID.
	{ "WrapsToOwnId", { "{pid+2^32}" }, false, "2147483647" },
};

class VerifierTest : public ProgramTest,
		     public testing::WithParamInterface<verifier_case> {};

TEST_P(VerifierTest, GivesVerdictOnStderrOnly)
{
	const verifier_case &c = GetParam();
	child_spec job;
	job.file = program_path();
	job.argv = { job.file };
	job.argv.insert(job.argv.end(), c.args.begin(), c.args.end());

	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << job.file << ": " << describe(r);
	ASSERT_FALSE(r.timed_out) << "could not run: no verdict in time";

	std::string id = std::to_string(r.pid);
	std::string want_err = c.ok
	    ? "OK: Parent PID " + id + " == Parent PID " + id + "\n"
	    : "FAIL: Parent PID " + with_pid(c.parsed, r.pid) + " != Parent PID " + id + "\n";
	EXPECT_EQ(r.err, want_err);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(describe(r), c.ok ? "exit 0" : "exit 1");
}

INSTANTIATE_TEST_SUITE_P(Arguments, VerifierTest, testing::ValuesIn(verifier_cases),
    [](const testing::TestParamInfo<verifier_case> &info) { return info.param.name; });

} // namespace
