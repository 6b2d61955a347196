// exec-robust-check: its verifier says OK exactly when the waiting child's
// report is the release of a dead owner's robust mutex (EOWNERDEAD, after
// the exec, the child then the owner, the mutex made consistent and
// unlocked), names what differs in each other report, and ends a child
// that says nothing; and it refuses arguments that name nothing to check.
// The child and the launcher's exec are stood in for by
// tests/fixtures/robust_waiter.cpp.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "child.h"
#include "exec-robust-check/robust.h"

namespace {

struct report_case {
	const char *name;
	// robust_waiter's mode; null: the verifier alone, with args.
	const char *mode;
	std::vector<std::string> args; // {pid} for the verifier's own ID
	std::vector<std::string> env;
	// {pid} the verifier, {holder} the ID it is handed as the holder's
	// (the child's plus one), {waiter} the child's, {size} a whole
	// report's size.
	const char *err;
	int status;
	const char *result = ""; // {result}: what the lock call returned
};

const char *const released =
    "OK: exec ended thread {holder}, holder of a robust mutex, and its waiter, process "
    "{waiter}, got it with EOWNERDEAD; runs as Parent PID {pid}\n";
const char *const got = "FAIL: exec ended thread {holder}, holder of a robust mutex, and its "
    "waiter, process {waiter}, got {result}, not EOWNERDEAD; runs as Parent PID {pid}\n";

std::string with(std::string text, const std::string &token, const std::string &value)
{
	for (size_t at; (at = text.find(token)) != std::string::npos;)
		text.replace(at, token.size(), value);
	return text;
}

const report_case report_cases[] = {
	{ "Released", "released", {}, {}, released, 0 },
	// A multiplier stretches the bound and changes nothing else; one that
	// is not a number is no bound at all.
	{ "ReleasedWithMultiplier", "released", {}, { "EXEC_CHECKS_TIMEOUT_MUL=2.5" }, released, 0 },
	{ "MultiplierNotANumber", "released", {}, { "EXEC_CHECKS_TIMEOUT_MUL=fast" },
	  "exec-robust-check: EXEC_CHECKS_TIMEOUT_MUL needs a positive number up to 1000000, "
	  "not \"fast\": nothing was checked\n", 1 },
	{ "LtpMultiplierNotANumber", "released", {}, { "LTP_TIMEOUT_MUL=-1" },
	  "exec-robust-check: LTP_TIMEOUT_MUL needs a positive number up to 1000000, "
	  "not \"-1\": nothing was checked\n", 1 },
	// Nothing released the mutex: the child's own bound ended its wait.
	{ "TimedOut", "timed-out", {}, {}, got, 1, "ETIMEDOUT" },
	// The lock was taken, but not from a dead owner.
	{ "PlainLock", "plain-lock", {}, {}, got, 1, "0" },
	{ "NotRecoverable", "not-recoverable", {}, {}, got, 1, "ENOTRECOVERABLE" },
	{ "OwnerNotTheWaiter", "wrong-owner", {}, {},
	  "FAIL: after EOWNERDEAD the robust mutex's owner is thread {holder}, not its waiter, "
	  "thread {waiter} of process {waiter}\n", 1 },
	{ "NotMadeConsistent", "inconsistent", {}, {},
	  "FAIL: after EOWNERDEAD the waiter, process {waiter}, got EINVAL from "
	  "pthread_mutex_consistent and 0 from pthread_mutex_unlock, not 0\n", 1 },
	{ "NotUnlocked", "unlock-fails", {}, {},
	  "FAIL: after EOWNERDEAD the waiter, process {waiter}, got 0 from "
	  "pthread_mutex_consistent and EPERM from pthread_mutex_unlock, not 0\n", 1 },
	// The child got the mutex while its holder still lived.
	{ "BeforeTheExec", "before-exec", {}, {},
	  "FAIL: the waiter, process {waiter}, got the robust mutex 5000 us before the exec of "
	  "Parent PID {pid}, while thread {holder} held it\n", 1 },
	{ "TimedOutBeforeTheExec", "timed-out-before-exec", {}, {},
	  "exec-robust-check: the waiter, process {waiter}, reached its bound before the exec: "
	  "nothing was checked\n", 1 },
	{ "NoReport", "silent-exit", {}, {},
	  "exec-robust-check: the waiter, process {waiter}, ended without its report (0 of {size} "
	  "bytes): nothing was checked\n", 1 },
	{ "PartOfAReport", "short-report", {}, {},
	  "exec-robust-check: the waiter, process {waiter}, ended without its report (4 of {size} "
	  "bytes): nothing was checked\n", 1 },
	// A child that says nothing, even past its own bound, is killed.
	{ "Stuck", "stuck", {}, {},
	  "FAIL: exec ended thread {holder}, holder of a robust mutex, but its waiter, process "
	  "{waiter}, still waited 4000 ms later, past its own bound; runs as Parent PID {pid}\n",
	  1 },
	// Arguments that name no holder, waiter, pipe or time.
	{ "HolderZero", nullptr, { "{pid}", "0", "1", "3", "0" }, {},
	  "exec-robust-check: holder 0 and waiter 1 must be above 0 and differ from the main "
	  "thread's {pid}: nothing to check\n", 1 },
	{ "HolderIsTheMainThread", nullptr, { "{pid}", "{pid}", "1", "3", "0" }, {},
	  "exec-robust-check: holder {pid} and waiter 1 must be above 0 and differ from the main "
	  "thread's {pid}: nothing to check\n", 1 },
	{ "WaiterIsTheMainThread", nullptr, { "{pid}", "1", "{pid}", "3", "0" }, {},
	  "exec-robust-check: holder 1 and waiter {pid} must be above 0 and differ from the main "
	  "thread's {pid}: nothing to check\n", 1 },
	{ "TimeNotANumber", nullptr, { "{pid}", "1", "1", "3", "12x" }, {},
	  "exec-robust-check: EXEC-TIME \"12x\" is not a whole decimal number of nanoseconds: "
	  "nothing to check\n", 1 },
	{ "TimeEmpty", nullptr, { "{pid}", "1", "1", "3", "" }, {},
	  "exec-robust-check: EXEC-TIME \"\" is not a whole decimal number of nanoseconds: "
	  "nothing to check\n", 1 },
	{ "TimeOutOfRange", nullptr, { "{pid}", "1", "1", "3", "99999999999999999999" }, {},
	  "exec-robust-check: EXEC-TIME \"99999999999999999999\" is not a whole decimal number "
	  "of nanoseconds: nothing to check\n", 1 },
	{ "NoPipe", nullptr, { "{pid}", "1", "1", "99", "0" }, {},
	  "exec-robust-check: REPORT-FD 99 is no pipe: nothing to check\n", 1 },
	// The main thread's ID is compared first.
	{ "OtherMainThread", nullptr, { "1", "2", "3", "99", "0" }, {},
	  "FAIL: exec with a thread holding a robust mutex runs as Parent PID {pid}, not as "
	  "Parent PID 1\n", 1 },
};

class RobustReportTest : public ProgramTest<check_row<report_case>> {};

TEST_P(RobustReportTest, GivesVerdict)
{
	const report_case &c = GetParam().c;
	child_spec job;
	if (c.mode != nullptr) {
		job.file = ROBUST_WAITER;
		job.argv = { job.file, c.mode, program() };
	} else {
		job.file = program();
		job.argv = { job.file };
		job.argv.insert(job.argv.end(), c.args.begin(), c.args.end());
	}
	job.env = c.env;
	job.timeout_ms = 10000;
	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << describe(r);
	ASSERT_FALSE(r.timed_out) << "no verdict in time";
	std::string pid = std::to_string(r.pid);
	std::string waiter;
	std::smatch m;
	if (c.mode != nullptr) {
		ASSERT_TRUE(std::regex_match(r.out, m, std::regex("waiter ([0-9]+)\n"))) << r.out;
		waiter = m[1].str();
	} else {
		EXPECT_EQ(r.out, "");
	}
	std::string want = with(with(with(with(with(c.err, "{result}", c.result),
	    "{holder}", waiter.empty() ? "" : std::to_string(std::stol(waiter) + 1)),
	    "{waiter}", waiter), "{pid}", pid),
	    "{size}", std::to_string(sizeof(waiter_report)));
	EXPECT_EQ(r.err, want);
	EXPECT_EQ(describe(r), "exit " + std::to_string(c.status));
}

INSTANTIATE_TEST_SUITE_P(Verifier, RobustReportTest,
    testing::ValuesIn(for_check_named("exec-robust-check", report_cases)),
    row_name<report_case>);

} // namespace
