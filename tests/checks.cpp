#include "checks.h"

#include <stdio.h>
#include <stdlib.h>

#include <regex>

namespace {

// exec-tid-check: the main thread's exec keeps the thread ID, which is the
// process ID.
bool same_ids(const std::string &first, const std::string &second)
{
	return first == second;
}

std::string tid_ok_pattern(const std::string &pid)
{
	return "OK: Parent PID " + pid + " == Parent PID " + pid;
}

// exec-nonleader-check: worker 1's exec runs as the main thread, and the
// exec'ing thread had an ID of its own.
bool other_thread_ids(const std::string &former, const std::string &main_id)
{
	return former != main_id && former.find_first_not_of('0') != std::string::npos;
}

std::string nonleader_ok_pattern(const std::string &pid)
{
	return "OK: exec from thread [0-9]+ runs as Parent PID " + pid;
}

std::string zombie_leader_ok_pattern(const std::string &pid)
{
	return "OK: exec from thread [0-9]+ after the main thread exited runs as Parent PID " + pid;
}

// exec-race-check: the winner was one of the two workers, and so not the
// main thread.
std::string race_ok_pattern(const std::string &pid)
{
	return "OK: of two execs at once, thread [0-9]+'s ran, as Parent PID " + pid;
}

std::string signals_ok_pattern(const std::string &pid)
{
	return "OK: exec from thread [0-9]+ kept its mask and the pending SIGUSR1 and SIGUSR2, "
	       "dropped the other thread's signal [0-9]+, reset SIGTERM and the alternate stack, "
	       "kept SIGPIPE ignored; runs as Parent PID " + pid;
}

// exec-ptrace-check: the tracer is the process the check ran as, and it
// names the exec'ing thread it saw, which is another process's thread.
std::string ptrace_ok_pattern(const std::string &pid)
{
	return "OK: tracer " + pid + " saw the exec from thread [0-9]+ as Parent PID [0-9]+, "
	    "and one exit";
}

std::string failed_ok_pattern(const std::string &pid)
{
	return "OK: 3 failed execs from thread [0-9]+ left all 3 threads of Parent PID " + pid +
	    " running";
}

std::string blocked_ok_pattern(const std::string &pid)
{
	return "OK: exec ended 6 threads blocked in futex, read, nanosleep, poll, "
	       "sigsuspend and a loop; runs as Parent PID " + pid;
}

// Its one ID must be the process ID it names; the second group is the same.
bool blocked_ids(const std::string &first, const std::string &)
{
	return !first.empty();
}

const char *const progress = "Creating thread 0\nCreating thread 1\n";
const char *const six_workers = "Creating thread 0\nCreating thread 1\nCreating thread 2\n"
    "Creating thread 3\nCreating thread 4\nCreating thread 5\n";

} // namespace

const std::vector<check> &checks()
{
	static const std::vector<check> table = {
		{ "exec-tid-check", EXEC_CHECKS_PROGRAM,
		  R"(OK: Parent PID (\d+) == Parent PID (\d+))",
		  R"(FAIL: Parent PID 0 != Parent PID (\d+))",
		  R"(FAIL: Parent PID (\d+) != Parent PID (\d+))",
		  same_ids, 1, tid_ok_pattern, { "0" }, 1,
		  "FAIL: Parent PID 0 != Parent PID ", progress, progress,
		  "exec-tid-check: no thread ID argument (argument count 0): "
		  "nothing to check\n" },
		// Its verifier takes the main thread's ID and the exec'ing
		// thread's former ID; 1 is a former ID some other thread could
		// have had.
		{ "exec-nonleader-check", EXEC_NONLEADER_CHECK_PROGRAM,
		  R"(OK: exec from thread (\d+) runs as Parent PID (\d+))",
		  R"(FAIL: exec from thread 1 runs as thread (\d+) of process (\d+), )"
		  R"(not as Parent PID 0)",
		  R"(FAIL: exec from thread (\d+) runs as thread (\d+) of process (\d+), )"
		  R"(not as Parent PID (\d+))",
		  other_thread_ids, 2, nonleader_ok_pattern, { "0", "1" }, 1,
		  "FAIL: exec from thread 1 runs as thread ", progress, "",
		  "exec-nonleader-check: expected no arguments or two thread IDs "
		  "(argument count 0): nothing to check\n" },
		// Its verifier takes the same two IDs as the companion's; its
		// main thread exits rather than sleeps, and worker 1 execs.
		{ "exec-zombie-leader-check", EXEC_ZOMBIE_LEADER_CHECK_PROGRAM,
		  R"(OK: exec from thread (\d+) after the main thread exited runs as Parent PID (\d+))",
		  R"(FAIL: exec from thread 1 after the main thread exited runs as thread (\d+) )"
		  R"(of process (\d+), not as Parent PID 0)",
		  R"(FAIL: exec from thread (\d+) after the main thread exited runs as thread (\d+) )"
		  R"(of process (\d+), not as Parent PID (\d+))",
		  other_thread_ids, 2, zombie_leader_ok_pattern, { "0", "1" }, 1,
		  "FAIL: exec from thread 1 after the main thread exited runs as thread ",
		  progress, "",
		  "exec-zombie-leader-check: expected no arguments or two thread IDs "
		  "(argument count 0): nothing to check\n" },
		// Its verifier takes the same two IDs as the companion's; worker
		// 1 execs after three execs that fail.
		{ "exec-failed-check", EXEC_FAILED_CHECK_PROGRAM,
		  R"(OK: 3 failed execs from thread (\d+) left all 3 threads of Parent PID (\d+) running)",
		  R"(FAIL: exec from thread 1 after 3 failed execs runs as thread (\d+) )"
		  R"(of process (\d+), not as Parent PID 0)",
		  R"(FAIL: exec from thread (\d+) after 3 failed execs runs as thread (\d+) )"
		  R"(of process (\d+), not as Parent PID (\d+))",
		  other_thread_ids, 2, failed_ok_pattern, { "0", "1" }, 1,
		  "FAIL: exec from thread 1 after 3 failed execs runs as thread ",
		  progress, "",
		  "exec-failed-check: expected no arguments or two thread IDs "
		  "(argument count 0): nothing to check\n" },
		// Its verifier takes the main thread's ID, its racer's former
		// ID and the rival racer's; 1 and 2 are IDs two other threads
		// could have had.
		{ "exec-race-check", EXEC_RACE_CHECK_PROGRAM,
		  R"(OK: of two execs at once, thread (\d+)'s ran, as Parent PID (\d+))",
		  R"(FAIL: of two execs at once, thread 1's runs as thread (\d+) )"
		  R"(of process (\d+), not as Parent PID 0)",
		  R"(FAIL: of two execs at once, thread (\d+)'s runs as thread (\d+) )"
		  R"(of process (\d+), not as Parent PID (\d+))",
		  other_thread_ids, 2, race_ok_pattern, { "0", "1", "2" }, 1,
		  "FAIL: of two execs at once, thread 1's runs as thread ",
		  progress, "",
		  "exec-race-check: expected no arguments or three thread IDs "
		  "(argument count 0): nothing to check\n" },
		// Its verifier takes the companion's two IDs, worker 1's mask
		// and worker 0's real-time signal (40 is one on every C
		// library). Run by hand, with no signal state set up, its FAIL
		// line goes on to name what else differs.
		{ "exec-signals-check", EXEC_SIGNALS_CHECK_PROGRAM,
		  R"(OK: exec from thread (\d+) kept its mask and the pending SIGUSR1 and SIGUSR2, )"
		  R"(dropped the other thread's signal \d+, reset SIGTERM and the alternate stack, )"
		  R"(kept SIGPIPE ignored; runs as Parent PID (\d+))",
		  R"(FAIL: exec from thread 1: runs as thread (\d+) of process (\d+), )"
		  R"(not as Parent PID 0(?:; [^\n]*)?)",
		  R"(FAIL: exec from thread (\d+): runs as thread (\d+) of process (\d+), )"
		  R"(not as Parent PID (\d+)(?:; [^\n]*)?)",
		  other_thread_ids, 2, signals_ok_pattern, { "0", "1", "0", "40" }, 1,
		  "FAIL: exec from thread 1: runs as thread ", progress, "",
		  "exec-signals-check: expected no arguments or two thread IDs, a signal "
		  "mask and a signal number (argument count 0): nothing to check\n" },
		// Its tracer runs the companion traced; its verifier is the
		// companion's, and takes the same two IDs.
		{ "exec-ptrace-check", EXEC_PTRACE_CHECK_PROGRAM,
		  R"(OK: tracer (\d+) saw the exec from thread (\d+) as Parent PID \d+, and one exit)",
		  R"(FAIL: exec from thread 1 runs as thread (\d+) of process (\d+), )"
		  R"(not as Parent PID 0)",
		  R"(FAIL: exec from thread (\d+) runs as thread (\d+) of process (\d+), )"
		  R"(not as Parent PID (\d+))",
		  other_thread_ids, 1, ptrace_ok_pattern, { "0", "1" }, 1,
		  "FAIL: exec from thread 1 runs as thread ", progress, "",
		  "exec-ptrace-check: expected no arguments or two thread IDs "
		  "(argument count 0): nothing to check\n", true },
		// Its main thread execs, as the first check's does, with six
		// workers each in its own wait; its verifier takes one ID.
		{ "exec-blocked-check", EXEC_BLOCKED_CHECK_PROGRAM,
		  R"(OK: exec ended 6 threads blocked in futex, read, nanosleep, poll, )"
		  R"(sigsuspend and a loop; runs as Parent PID (\d+)())",
		  R"(FAIL: exec with 6 blocked threads runs as Parent PID (\d+), not as Parent PID 0)",
		  R"(FAIL: exec with 6 blocked threads runs as Parent PID (\d+), not as Parent PID (\d+))",
		  blocked_ids, 1, blocked_ok_pattern, { "0" }, 1,
		  "FAIL: exec with 6 blocked threads runs as Parent PID ", six_workers, "",
		  "exec-blocked-check: no thread ID argument (argument count 0): "
		  "nothing to check\n" },
	};
	return table;
}

const check &check_named(const std::string &name)
{
	for (const check &c : checks())
		if (name == c.name)
			return c;
	// A test table that names no check is a defect of the tests.
	fprintf(stderr, "no check named %s in tests/checks.cpp\n", name.c_str());
	abort();
}

std::string test_name_of(const check &c)
{
	std::string name = c.name;
	for (char &ch : name)
		if (ch == '-')
			ch = '_';
	return name;
}

std::string ok_verdict_pid(const check &c, const std::string &line)
{
	std::smatch m;
	if (!std::regex_match(line, m, std::regex(c.ok_form)))
		return "";
	return c.ok_groups_agree(m[1].str(), m[2].str()) ? m[c.ok_pid_group].str() : "";
}

std::string failing_verdict_pid(const check &c, const std::string &line)
{
	std::smatch m;
	return std::regex_match(line, m, std::regex(c.fail_form)) ? m[c.fail_pid_group].str() : "";
}

std::string ptrace_skip_line(const check &c, const std::string &reason)
{
	return std::string(c.name) + ": does not apply here: PTRACE_SEIZE of a child: " +
	    reason + "\n";
}

std::string for_check(const check &c, const std::string &text)
{
	std::string out = text;
	const std::string token = "{check}";
	for (size_t at; (at = out.find(token)) != std::string::npos;)
		out.replace(at, token.size(), c.name);
	return out;
}

std::string check_test_name(const testing::TestParamInfo<const check *> &info)
{
	return test_name_of(*info.param);
}

std::vector<const check *> every_check()
{
	std::vector<const check *> all;
	for (const check &c : checks())
		all.push_back(&c);
	return all;
}
