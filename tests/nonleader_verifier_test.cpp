// exec-nonleader-check's verifier says OK, and ends with status 0, exactly
// when its first argument reads as its own thread ID and process ID, naming
// the second as the exec'ing thread's former ID; any other main thread ID is
// a FAIL naming all four; a former ID that no other thread could have had
// (0 or below, or the main thread's own) and any other argument count are
// refused.

#include <gtest/gtest.h>

#include "child.h"

namespace {

enum verdict { ok, fail, refused, no_other_thread };

struct verifier_case {
	const char *name;
	std::vector<std::string> args; // after argv[0]; tokens stand for the ID
	verdict want;
	const char *main_id;           // the main thread's ID as parsed
	const char *former_id;         // the former ID as parsed
};

void PrintTo(const verifier_case &c, std::ostream *os)
{
	*os << c.name;
}

// The child is exec'ed straight from fork, so its thread ID and process ID
// are one: the main thread's ID that a correct verifier must accept, with
// any former ID.
const verifier_case verifier_cases[] = {
	{ "OwnId", { "{pid}", "12345" }, ok, "{pid}", "12345" },
	{ "LeadingBlanks", { " \t{pid}", " 7" }, ok, "{pid}", "7" },
	{ "LeadingPlus", { "+{pid}", "+8" }, ok, "{pid}", "8" },
	{ "LeadingZeros", { "00{pid}", "009" }, ok, "{pid}", "9" },
	{ "TrailingLetters", { "{pid}abc", "10xyz" }, ok, "{pid}", "10" },
	{ "FormerIdAboveRange", { "{pid}", "99999999999999999999" }, ok, "{pid}", "2147483647" },
	{ "FormerIdOne", { "{pid}", "1" }, ok, "{pid}", "1" },
	// No thread has these IDs, or the main thread had it: nothing to
	// compare, whatever the main thread's ID.
	{ "FormerIdNoDigits", { "{pid}", "junk" }, no_other_thread, "{pid}", "0" },
	{ "FormerIdZero", { "{pid}", "0" }, no_other_thread, "{pid}", "0" },
	{ "FormerIdNegative", { "{pid}", "-7" }, no_other_thread, "{pid}", "-7" },
	{ "FormerIdBelowRange", { "{pid}", "-2147483649" }, no_other_thread, "{pid}", "-2147483648" },
	{ "FormerIdIsOwnId", { "{pid}", "{pid}" }, no_other_thread, "{pid}", "{pid}" },
	{ "FormerIdIsMainIdGiven", { "5", "5" }, no_other_thread, "5", "5" },
	{ "ArgumentsSwapped", { "1", "{pid}" }, fail, "1", "{pid}" },
	{ "Zero", { "0", "5" }, fail, "0", "5" },
	{ "Empty", { "", "5" }, fail, "0", "5" },
	{ "NoDigits", { "abc", "5" }, fail, "0", "5" },
	{ "SignAndBlanksOnly", { " -", "5" }, fail, "0", "5" },
	{ "Negated", { "-{pid}", "5" }, fail, "-{pid}", "5" },
	{ "DigitsAppended", { "{pid}0", "5" }, fail, "{pid}0", "5" },
	{ "JustAboveRange", { "2147483648", "5" }, fail, "2147483647", "5" },
	{ "FarAboveRange", { "99999999999999999999", "5" }, fail, "2147483647", "5" },
	{ "JustBelowRange", { "-2147483649", "5" }, fail, "-2147483648", "5" },
	{ "FarBelowRange", { "-99999999999999999999", "5" }, fail, "-2147483648", "5" },
	// Keeping the low 32 bits of this value would turn it into the ID.
	{ "WrapsToOwnId", { "{pid+2^32}", "5" }, fail, "2147483647", "5" },
	{ "OneArgument", { "{pid}" }, refused, nullptr, nullptr },
	{ "ThreeArguments", { "{pid}", "5", "extra" }, refused, nullptr, nullptr },
	{ "FourArguments", { "{pid}", "5", "6", "7" }, refused, nullptr, nullptr },
};

class NonleaderVerifierTest : public ProgramTest,
			      public testing::WithParamInterface<verifier_case> {};

TEST_P(NonleaderVerifierTest, GivesVerdictOnStderrOnly)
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
	std::string want_err;
	switch (c.want) {
	case ok:
		want_err = "OK: exec from thread " + with_pid(c.former_id, r.pid) +
		    " runs as Parent PID " + id + "\n";
		break;
	case fail:
		want_err = "FAIL: exec from thread " + with_pid(c.former_id, r.pid) +
		    " runs as thread " + id + " of process " + id +
		    ", not as Parent PID " + with_pid(c.main_id, r.pid) + "\n";
		break;
	case no_other_thread:
		want_err = "exec-nonleader-check: former thread ID " +
		    with_pid(c.former_id, r.pid) + " must be above 0 and differ from "
		    "the main thread's " + with_pid(c.main_id, r.pid) + ": nothing to check\n";
		break;
	case refused:
		want_err = "exec-nonleader-check: expected no arguments or two thread IDs "
		    "(argument count " + std::to_string(c.args.size() + 1) +
		    "): nothing to check\n";
		break;
	}
	EXPECT_EQ(r.err, want_err);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(describe(r), c.want == ok ? "exit 0" : "exit 1");
}

INSTANTIATE_TEST_SUITE_P(Arguments, NonleaderVerifierTest, testing::ValuesIn(verifier_cases),
    [](const testing::TestParamInfo<verifier_case> &info) { return info.param.name; });

} // namespace
