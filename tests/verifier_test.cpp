// A check's verifier says OK, and ends with status 0, exactly when its
// arguments read as its own IDs; any other value is a FAIL naming them.
// exec-tid-check's takes one thread ID and reads only the first argument;
// exec-nonleader-check's takes the main thread's ID and the exec'ing
// thread's former ID, refuses a former ID that no other thread could have
// had (0 or below, or the main thread's own) and any other argument count.
// exec-zombie-leader-check's takes the same two IDs, read the same way.
// exec-race-check's takes the main thread's ID and the two racers' former
// IDs, and refuses racers that no two other threads could have been (an ID
// of 0 or below, the main thread's own, or one ID for both).
// exec-blocked-check's takes one thread ID, read as exec-tid-check's is.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "child.h"

namespace {

enum verdict { ok, fail, refused, no_other_thread };

struct verifier_case {
	const char *name;
	std::vector<std::string> args; // after argv[0]; tokens stand for the ID
	verdict want;
	const char *main_id;           // the (main) thread's ID as parsed
	const char *former_id = nullptr; // the former ID as parsed
	const char *rival_id = nullptr;  // the rival racer's ID as parsed
};

// The child is exec'ed straight from fork, so its process ID is the thread
// ID of its main thread: the value a correct verifier must accept.
const verifier_case tid_cases[] = {
	{ "OwnId", { "{pid}" }, ok, nullptr },
	{ "LeadingBlanks", { " \t{pid}" }, ok, nullptr },
	{ "LeadingPlus", { "+{pid}" }, ok, nullptr },
	{ "LeadingZeros", { "00{pid}" }, ok, nullptr },
	{ "TrailingLetters", { "{pid}abc" }, ok, nullptr },
	{ "ExtraArguments", { "{pid}", "1", "extra" }, ok, nullptr },
	{ "OnlyFirstArgumentCounts", { "1", "{pid}" }, fail, "1" },
	{ "Zero", { "0" }, fail, "0" },
	{ "Empty", { "" }, fail, "0" },
	{ "NoDigits", { "abc" }, fail, "0" },
	{ "SignAndBlanksOnly", { " -" }, fail, "0" },
	{ "Negated", { "-{pid}" }, fail, "-{pid}" },
	{ "DigitsAppended", { "{pid}0" }, fail, "{pid}0" },
	{ "JustAboveRange", { "2147483648" }, fail, "2147483647" },
	{ "FarAboveRange", { "99999999999999999999" }, fail, "2147483647" },
	{ "JustBelowRange", { "-2147483649" }, fail, "-2147483648" },
	{ "FarBelowRange", { "-99999999999999999999" }, fail, "-2147483648" },
	// Keeping the low 32 bits of this value would turn it into the ID.
	{ "WrapsToOwnId", { "{pid+2^32}" }, fail, "2147483647" },
};

// The child's thread ID and process ID are one: the main thread's ID that a
// correct verifier must accept, with any former ID.
const verifier_case nonleader_cases[] = {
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

// The child is the main thread: any two other IDs name a race it may have
// won, and its own ID as either racer's, or one ID for both, names none.
const verifier_case race_cases[] = {
	{ "OwnId", { "{pid}", "12345", "12346" }, ok, "{pid}", "12345", "12346" },
	{ "WinnerEitherOrder", { "{pid}", "12346", "12345" }, ok, "{pid}", "12346", "12345" },
	{ "LeadingBlanks", { " \t{pid}", " 7", " 8" }, ok, "{pid}", "7", "8" },
	{ "LeadingPlus", { "+{pid}", "+8", "+9" }, ok, "{pid}", "8", "9" },
	{ "LeadingZeros", { "00{pid}", "009", "0010" }, ok, "{pid}", "9", "10" },
	{ "TrailingLetters", { "{pid}abc", "10xyz", "11q" }, ok, "{pid}", "10", "11" },
	{ "RacerIdOne", { "{pid}", "1", "2" }, ok, "{pid}", "1", "2" },
	{ "RacerIdNoDigits", { "{pid}", "junk", "5" }, no_other_thread, "{pid}", "0", "5" },
	{ "RacerIdZero", { "{pid}", "0", "5" }, no_other_thread, "{pid}", "0", "5" },
	{ "RivalIdZero", { "{pid}", "5", "0" }, no_other_thread, "{pid}", "5", "0" },
	{ "RacerIdNegative", { "{pid}", "-7", "5" }, no_other_thread, "{pid}", "-7", "5" },
	{ "RivalIdNegative", { "{pid}", "5", "-7" }, no_other_thread, "{pid}", "5", "-7" },
	{ "RacerIdIsOwnId", { "{pid}", "{pid}", "5" }, no_other_thread, "{pid}", "{pid}", "5" },
	{ "RivalIdIsOwnId", { "{pid}", "5", "{pid}" }, no_other_thread, "{pid}", "5", "{pid}" },
	{ "RacersShareAnId", { "{pid}", "5", "5" }, no_other_thread, "{pid}", "5", "5" },
	{ "RacerIdIsMainIdGiven", { "5", "5", "6" }, no_other_thread, "5", "5", "6" },
	{ "ArgumentsSwapped", { "5", "{pid}", "6" }, fail, "5", "{pid}", "6" },
	{ "Zero", { "0", "5", "6" }, fail, "0", "5", "6" },
	{ "NoDigits", { "abc", "5", "6" }, fail, "0", "5", "6" },
	{ "Negated", { "-{pid}", "5", "6" }, fail, "-{pid}", "5", "6" },
	{ "DigitsAppended", { "{pid}0", "5", "6" }, fail, "{pid}0", "5", "6" },
	{ "JustAboveRange", { "2147483648", "5", "6" }, fail, "2147483647", "5", "6" },
	// Keeping the low 32 bits of this value would turn it into the ID.
	{ "WrapsToOwnId", { "{pid+2^32}", "5", "6" }, fail, "2147483647", "5", "6" },
	{ "TwoArguments", { "{pid}", "5" }, refused, nullptr },
	{ "FourArguments", { "{pid}", "5", "6", "7" }, refused, nullptr },
};

// What each check's verifier writes for a case, run as process pid.
std::string tid_verdict(const verifier_case &c, pid_t pid)
{
	std::string id = std::to_string(pid);
	if (c.want == ok)
		return "OK: Parent PID " + id + " == Parent PID " + id + "\n";
	return "FAIL: Parent PID " + with_pid(c.main_id, pid) + " != Parent PID " + id + "\n";
}

std::string nonleader_verdict(const verifier_case &c, pid_t pid)
{
	std::string id = std::to_string(pid);
	switch (c.want) {
	case ok:
		return "OK: exec from thread " + with_pid(c.former_id, pid) +
		    " runs as Parent PID " + id + "\n";
	case fail:
		return "FAIL: exec from thread " + with_pid(c.former_id, pid) +
		    " runs as thread " + id + " of process " + id +
		    ", not as Parent PID " + with_pid(c.main_id, pid) + "\n";
	case no_other_thread:
		return "exec-nonleader-check: former thread ID " + with_pid(c.former_id, pid) +
		    " must be above 0 and differ from the main thread's " +
		    with_pid(c.main_id, pid) + ": nothing to check\n";
	case refused:
		return "exec-nonleader-check: expected no arguments or two thread IDs "
		       "(argument count " + std::to_string(c.args.size() + 1) +
		    "): nothing to check\n";
	}
	return "";
}

std::string zombie_leader_verdict(const verifier_case &c, pid_t pid)
{
	std::string id = std::to_string(pid);
	switch (c.want) {
	case ok:
		return "OK: exec from thread " + with_pid(c.former_id, pid) +
		    " after the main thread exited runs as Parent PID " + id + "\n";
	case fail:
		return "FAIL: exec from thread " + with_pid(c.former_id, pid) +
		    " after the main thread exited runs as thread " + id + " of process " + id +
		    ", not as Parent PID " + with_pid(c.main_id, pid) + "\n";
	case no_other_thread:
		return "exec-zombie-leader-check: former thread ID " + with_pid(c.former_id, pid) +
		    " must be above 0 and differ from the main thread's " +
		    with_pid(c.main_id, pid) + ": nothing to check\n";
	case refused:
		return "exec-zombie-leader-check: expected no arguments or two thread IDs "
		       "(argument count " + std::to_string(c.args.size() + 1) +
		    "): nothing to check\n";
	}
	return "";
}

std::string race_verdict(const verifier_case &c, pid_t pid)
{
	std::string id = std::to_string(pid);
	switch (c.want) {
	case ok:
		return "OK: of two execs at once, thread " + with_pid(c.former_id, pid) +
		    "'s ran, as Parent PID " + id + "\n";
	case fail:
		return "FAIL: of two execs at once, thread " + with_pid(c.former_id, pid) +
		    "'s runs as thread " + id + " of process " + id +
		    ", not as Parent PID " + with_pid(c.main_id, pid) + "\n";
	case no_other_thread:
		return "exec-race-check: racer thread IDs " + with_pid(c.former_id, pid) +
		    " and " + with_pid(c.rival_id, pid) + " must be above 0 and differ "
		    "from each other and from the main thread's " +
		    with_pid(c.main_id, pid) + ": nothing to check\n";
	case refused:
		return "exec-race-check: expected no arguments or three thread IDs "
		       "(argument count " + std::to_string(c.args.size() + 1) +
		    "): nothing to check\n";
	}
	return "";
}

std::string blocked_verdict(const verifier_case &c, pid_t pid)
{
	std::string id = std::to_string(pid);
	if (c.want == ok)
		return "OK: exec ended 6 threads blocked in futex, read, nanosleep, poll, "
		       "sigsuspend and a loop; runs as Parent PID " + id + "\n";
	return "FAIL: exec with 6 blocked threads runs as Parent PID " + id +
	    ", not as Parent PID " + with_pid(c.main_id, pid) + "\n";
}

// Each check's verdicts, by its name.
const struct {
	const char *check;
	std::string (*verdict)(const verifier_case &c, pid_t pid);
} verdicts[] = {
	{ "exec-tid-check", tid_verdict },
	{ "exec-nonleader-check", nonleader_verdict },
	{ "exec-zombie-leader-check", zombie_leader_verdict },
	{ "exec-race-check", race_verdict },
	{ "exec-blocked-check", blocked_verdict },
};

std::string expected_verdict(const check &k, const verifier_case &c, pid_t pid)
{
	for (const auto &v : verdicts)
		if (std::string(k.name) == v.check)
			return v.verdict(c, pid);
	ADD_FAILURE() << "no verdicts for " << k.name << " in verifier_test.cpp";
	return "";
}

class VerifierTest : public ProgramTest<check_row<verifier_case>> {};

TEST_P(VerifierTest, GivesVerdictOnStderrOnly)
{
	const verifier_case &c = GetParam().c;
	child_spec job;
	job.file = program();
	job.argv = { job.file };
	job.argv.insert(job.argv.end(), c.args.begin(), c.args.end());

	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << job.file << ": " << describe(r);
	ASSERT_FALSE(r.timed_out) << "could not run: no verdict in time";

	EXPECT_EQ(r.err, expected_verdict(chk(), c, r.pid));
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(describe(r), c.want == ok ? "exit 0" : "exit 1");
}

INSTANTIATE_TEST_SUITE_P(Arguments, VerifierTest,
    testing::ValuesIn(for_check_named("exec-tid-check", tid_cases) +
	for_check_named("exec-nonleader-check", nonleader_cases) +
	for_check_named("exec-zombie-leader-check", nonleader_cases) +
	for_check_named("exec-race-check", race_cases) +
	for_check_named("exec-blocked-check", tid_cases)),
    row_name<verifier_case>);

} // namespace
