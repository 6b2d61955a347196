// exec-timers-check: its verifier, run by hand, refuses arguments that name
// nothing the launcher could have handed over, says FAIL for IDs that are
// not its own before it looks at any timer, and reports a descriptor that
// leads to no counting process as the call that failed; every platform fault of an exec's timers made real by
// a preloaded shim (tests/fixtures/exec_timers_fault.c) gives a FAIL naming
// it, with what was found and what was expected; a set-up that never puts
// the timers in place execs nothing; and a platform without the timers it
// needs gives status 4, saying which.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "child.h"
#include "preload.h"

namespace {

// The verifier by hand: the child is exec'ed straight from fork, so its
// process ID is its main thread's, and {pid} stands for it.
struct timer_verifier_row {
	const char *name;
	std::vector<std::string> args;
	const char *err; // {pid} for the child's ID
};

const timer_verifier_row timer_verifier_rows[] = {
	{ "NotTheMainThread", { "1", "2", "0", "1", "0" },
	  "FAIL: exec from thread 2: runs as thread {pid} of process {pid}, not as Parent PID 1\n" },
	{ "FormerIdZero", { "{pid}", "0", "0", "1", "0" },
	  "exec-timers-check: former thread ID 0 must be above 0 and differ from the main "
	  "thread's {pid}: nothing to check\n" },
	{ "FormerIdIsOwnId", { "{pid}", "{pid}", "0", "1", "0" },
	  "exec-timers-check: former thread ID {pid} must be above 0 and differ from the main "
	  "thread's {pid}: nothing to check\n" },
	{ "NoCountingProcess", { "{pid}", "12345", "0", "0", "0" },
	  "exec-timers-check: counting process 0, descriptor 0: nothing to check\n" },
	{ "TimerIdNotANumber", { "{pid}", "12345", "x", "1", "0" },
	  "exec-timers-check: TIMER-ID \"x\" is not a whole decimal number from 0 to "
	  "2147483647: nothing to check\n" },
	// Standard input is no socket: the first ask of the counter fails.
	{ "DescriptorIsNoSocket", { "{pid}", "12345", "0", "1", "0" },
	  "send\n: Socket operation on non-socket\n" },
	{ "FourArguments", { "{pid}", "12345", "0", "1" },
	  "exec-timers-check: expected no arguments or two thread IDs, a timer ID, a process "
	  "ID and a descriptor (argument count 5): nothing to check\n" },
};

class TimerVerifierTest : public ProgramTest<check_row<timer_verifier_row>> {};

TEST_P(TimerVerifierTest, RefusesOrFails)
{
	const timer_verifier_row &c = GetParam().c;
	child_spec job;
	job.file = program();
	job.argv = { job.file };
	for (const std::string &a : c.args)
		job.argv.push_back(a);
	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << describe(r);
	EXPECT_EQ(r.err, with_pid(c.err, r.pid));
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(describe(r), "exit 1");
}

INSTANTIATE_TEST_SUITE_P(Verifier, TimerVerifierTest,
    testing::ValuesIn(for_check_named("exec-timers-check", timer_verifier_rows)),
    row_name<timer_verifier_row>);

struct timer_fault_row {
	const char *name;
	const char *faults; // EXEC_TIMERS_FAULT
	const char *item;   // the FAIL line after "FAIL: exec from thread N: ", a regex
};

// Each is a fault that a platform has shipped or could ship.
const timer_fault_row timer_fault_rows[] = {
	{ "TimerKept", "keep-timer",
	  R"(POSIX timer \d+ still exists, armed \(expected EINVAL from timer_gettime\))" },
	// gVisor's, as docs/platforms.md tells.
	{ "PendingSignalKept", "keep-signal",
	  R"(SIGUSR1 of the old timer still pending \(expected dropped with the timer\))" },
	// Under a new ID: only the wait of five periods catches it.
	{ "TimerFiresOn", "timer-fires-on",
	  R"(SIGUSR1 of the old timer pending again \d+ ms after the exec \(expected none in 5 )"
	  R"(periods of 10 ms\))" },
	{ "IntervalTimerDisarmed", "drop-itimer",
	  R"(interval timer disarmed \(expected ITIMER_REAL kept, every 10 ms\))" },
	{ "IntervalTimerSilent", "silent-itimer",
	  R"(SIGALRM of the interval timer not pending after \d+ ms \(expected pending every )"
	  R"(10 ms\))" },
	{ "CpuTimerStops", "stop-cpu-timer",
	  R"(the timer of process \d+ on this process's CPU clock expired 0 times while this )"
	  R"(image spent \d+ ms of CPU \(expected 3 or more\))" },
	// All at once: one line, every item in its order.
	{ "EverythingWrong", "keep-timer,keep-signal,drop-itimer,stop-cpu-timer",
	  R"(POSIX timer \d+ still exists, armed \(expected EINVAL from timer_gettime\); )"
	  R"(SIGUSR1 of the old timer still pending \(expected dropped with the timer\); )"
	  R"(interval timer disarmed \(expected ITIMER_REAL kept, every 10 ms\); )"
	  R"(the timer of process \d+ on this process's CPU clock expired 0 times while this )"
	  R"(image spent \d+ ms of CPU \(expected 3 or more\))" },
};

template <typename Row>
class TimersShimTest : public PreloadTest<check_row<Row>> {
protected:
	child_result run_with_faults()
	{
		return this->run_with(EXEC_TIMERS_FAULT_LIB,
		    { std::string("EXEC_TIMERS_FAULT=") + this->GetParam().c.faults });
	}
};

class TimerFaultTest : public TimersShimTest<timer_fault_row> {};

TEST_P(TimerFaultTest, SaysFail)
{
	const timer_fault_row &c = GetParam().c;
	child_result r = run_with_faults();
	ASSERT_EQ(r.exec_errno, 0) << describe(r);
	std::smatch m;
	ASSERT_TRUE(std::regex_match(r.err, m, std::regex(std::string("FAIL: exec from thread "
	    "(\\d+): ") + c.item + "\n"))) << "stderr: " << r.err;
	EXPECT_NE(m[1].str(), std::to_string(r.pid));
	EXPECT_EQ(r.out, chk().progress);
	EXPECT_EQ(describe(r), "exit 1");
}

INSTANTIATE_TEST_SUITE_P(Platforms, TimerFaultTest,
    testing::ValuesIn(for_check_named("exec-timers-check", timer_fault_rows)),
    row_name<timer_fault_row>);

struct timer_set_up_row {
	const char *name;
	const char *faults; // EXEC_TIMERS_FAULT
	bool progress;      // the progress lines come first
	const char *err;    // a regex
	int status;
};

const timer_set_up_row timer_set_up_rows[] = {
	// Nothing to judge where the platform has no such timers: status 4,
	// before any thread starts.
	{ "NoPosixTimers", "no-posix-timers", false,
	  "exec-timers-check: does not apply here: no POSIX timers \\(timer_create: Function "
	  "not implemented\\)\n", 4 },
	{ "NoCpuClockTimers", "no-cpu-timers", false,
	  "exec-timers-check: does not apply here: no timer on another process's CPU-time "
	  "clock \\(timer_create: Invalid argument\\)\n", 4 },
	// A timer that never fires leaves no situation to test: no exec.
	{ "TimerNeverFires", "timer-idle", true,
	  "exec-timers-check: SIGUSR1 of the POSIX timer is not pending \\d+ ms after it was "
	  "armed: nothing was checked\n", 1 },
};

class TimerSetUpTest : public TimersShimTest<timer_set_up_row> {};

TEST_P(TimerSetUpTest, RefusesToExec)
{
	const timer_set_up_row &c = GetParam().c;
	child_result r = run_with_faults();
	ASSERT_EQ(r.exec_errno, 0) << describe(r);
	EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << "stderr: " << r.err;
	EXPECT_EQ(r.out, c.progress ? chk().progress : "");
	EXPECT_EQ(describe(r), "exit " + std::to_string(c.status));
}

INSTANTIATE_TEST_SUITE_P(SetUp, TimerSetUpTest,
    testing::ValuesIn(for_check_named("exec-timers-check", timer_set_up_rows)),
    row_name<timer_set_up_row>);

} // namespace
