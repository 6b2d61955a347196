// Under a system-call tracer, exec-nonleader-check's launcher really creates
// the situation that the check is about: worker 1 makes the exec while the
// main thread and worker 0 are asleep in a 5-second select, neither ended,
// and the new image runs as the main thread, with the process ID.

#include <gtest/gtest.h>

#include <regex>

#include "child.h"
#include "strace_log.h"

namespace {

const std::regex five_seconds(R"(^p?select6?\(0, NULL, NULL, NULL, \{tv_sec=5, tv_[nu]sec=0\})");

// Everything wrong with the run that the trace records; empty when the
// launcher made the situation under test.
std::vector<std::string> trace_problems(const std::vector<strace_event> &events)
{
	if (events.empty())
		return { "the trace is empty" };
	std::vector<std::string> problems;
	const long main_thread = events[0].pid;

	// The first execve after the one that started the launcher.
	size_t exec_start = 0;
	for (size_t i = 1; i < events.size() && exec_start == 0; i++)
		if (is_exec_call(events[i].call) && !events[i].resumed)
			exec_start = i;
	if (exec_start == 0)
		return { "the launcher never re-executed itself" };

	// The exec ends under the main thread's ID once strace says that the
	// main thread was superseded.
	const long by = events[exec_start].pid;
	const std::string superseded =
	    "+++ superseded by execve in pid " + std::to_string(by) + " +++";
	size_t exec_end = 0, superseded_at = 0;
	for (size_t i = exec_start + 1; i < events.size() && exec_end == 0; i++) {
		const strace_event &e = events[i];
		if (e.pid == main_thread && e.call == superseded)
			superseded_at = i;
		else if (e.pid == main_thread && e.resumed && is_exec_call(e.call))
			exec_end = i;
	}
	if (by != main_thread && superseded_at == 0)
		problems.push_back("strace never saw the exec supersede the main thread");
	if (exec_end == 0)
		exec_end = events.size();
	else if (!std::regex_search(events[exec_end].call, std::regex(R"(= 0( \(DELAYED\))?$)")))
		problems.push_back("the re-execution failed: " + events[exec_end].call);

	// Worker 1 may start, and make its execve, before strace has written
	// the end of the clone that made it: count the clones that end before
	// the exec does.
	static const std::regex thread_clone(R"(^clone3?\(.*CLONE_THREAD.*= (\d+)$)");
	std::vector<long> workers;
	std::smatch m;
	for (size_t i = 0; i < exec_end; i++)
		if (events[i].pid == main_thread && !events[i].unfinished &&
		    std::regex_match(events[i].call, m, thread_clone))
			workers.push_back(std::stol(m[1]));
	if (workers.size() != 2) {
		problems.push_back("expected 2 worker threads before execve, saw " +
		    std::to_string(workers.size()));
		return problems;
	}
	const long sleeper = workers[0], execer = workers[1];
	if (by == main_thread)
		problems.push_back("the main thread made the exec, not worker 1");
	else if (by != execer)
		problems.push_back("thread " + std::to_string(by) +
		    " made the exec, not worker 1 (" + std::to_string(execer) + ")");
	if (exec_end == events.size()) {
		problems.push_back("the exec never ended as the main thread");
		return problems;
	}

	// Each sleeper's last call of the old image must be a 5-second select
	// that the exec cut short ("= ?"): the thread was inside it when the
	// exec ran. strace writes the start of the execve before it holds it,
	// so a select may start after that line and still be one.
	static const std::regex cut_short(R"(\) += \?$)");
	const struct {
		long tid;
		const char *who;
	} sleepers[] = { { main_thread, "the main thread" }, { sleeper, "worker 0" } };
	for (const auto &s : sleepers) {
		if (s.tid == by)
			continue;
		const strace_event *last = nullptr;
		for (size_t i = 0; i < exec_end; i++)
			if (events[i].pid == s.tid && !starts_with(events[i].call, "+++"))
				last = &events[i];
		if (last == nullptr || !std::regex_search(last->call, five_seconds) ||
		    !(last->unfinished || std::regex_search(last->call, cut_short)))
			problems.push_back(std::string(s.who) +
			    " was not asleep in a 5-second select at the exec: " +
			    (last != nullptr ? last->call : "no call"));
	}

	// No sleeper finished its sleep, and the exec'ing thread's own ID is
	// gone from the new image.
	static const std::regex slept_out(R"(^p?select6?\(.*\) += 0$)");
	for (const strace_event &e : events)
		if (std::regex_search(e.call, slept_out))
			problems.push_back("thread " + std::to_string(e.pid) +
			    " finished its sleep: " + e.call);
	for (size_t i = exec_end + 1; i < events.size(); i++)
		if (events[i].pid != main_thread)
			problems.push_back("thread " + std::to_string(events[i].pid) +
			    " ran on after the exec: " + events[i].call);

	const std::string id = std::to_string(main_thread);
	bool tid_probed = false, pid_probed = false;
	for (size_t i = exec_end + 1; i < events.size(); i++) {
		if (events[i].pid != main_thread)
			continue;
		tid_probed |= std::regex_match(events[i].call, std::regex("^gettid\\(\\) += " + id + "$"));
		pid_probed |= std::regex_match(events[i].call, std::regex("^getpid\\(\\) += " + id + "$"));
	}
	if (!tid_probed || !pid_probed)
		problems.push_back("the new image did not find itself to be thread and process " + id);
	return problems;
}

std::string joined(const std::vector<std::string> &problems)
{
	std::string s;
	for (const std::string &p : problems)
		s += "  " + p + "\n";
	return s;
}

class NonleaderTraceTest : public testing::Test {
protected:
	void SetUp() override
	{
		if (!have_tool("strace"))
			SKIP_OR_FAIL("strace is not installed: cannot trace the launcher");
		ASSERT_FALSE(dir.empty()) << "could not make a temporary directory";
	}

	// Runs argv under strace -f and returns what the trace says is wrong.
	// strace holds each thread's first execve for a second, so the
	// sleepers are in their select before it runs, however the threads
	// are scheduled; the one that started the program is not held.
	std::vector<std::string> traced(const std::vector<std::string> &argv, child_result &r)
	{
		std::string log = dir + "/trace";
		child_spec job;
		job.file = "strace";
		job.search_path = true;
		job.argv = { "strace", "-f", "-o", log, "-e",
			"trace=clone,clone3,execve,execveat,pselect6,select,nanosleep,"
			"clock_nanosleep,gettid,getpid,exit,exit_group",
			"-e", exec_calls_held };
		job.argv.insert(job.argv.end(), argv.begin(), argv.end());
		job.timeout_ms = 20000;
		// A sanitized build's leak checker cannot run under ptrace.
		job.env = { "ASAN_OPTIONS=detect_leaks=0" };
		r = run_child(job);
		std::vector<strace_event> events = read_strace_log(log);
		trace_log.clear();
		for (const strace_event &e : events)
			trace_log += std::to_string(e.pid) + " " + e.call + "\n";
		return trace_problems(events);
	}

	temp_dir tmp;
	const std::string &dir = tmp.path();
	std::string trace_log;
};

TEST_F(NonleaderTraceTest, WorkerExecsWhileMainThreadSleeps)
{
	child_result r;
	std::vector<std::string> problems = traced({ program_path() }, r);
	ASSERT_EQ(describe(r), "exit 0") << "could not run under strace:\n" << r.err;
	EXPECT_TRUE(problems.empty()) << joined(problems) << "trace:\n" << trace_log;
	EXPECT_EQ(r.out, "Creating thread 0\nCreating thread 1\n");
	EXPECT_TRUE(std::regex_match(r.err, std::regex(
	    R"(OK: exec from thread \d+ runs as Parent PID \d+\n)"))) << r.err;
}

struct mutant_case {
	const char *name;
	const char *program;
	const char *problem; // what the trace must report
};

void PrintTo(const mutant_case &c, std::ostream *os)
{
	*os << c.name;
}

class NonleaderTraceCatchesMutantTest : public NonleaderTraceTest,
					public testing::WithParamInterface<mutant_case> {};

// Launchers that get the situation wrong, though the verifier they start says
// OK, must not pass the trace check, or it proves nothing about the real one.
TEST_P(NonleaderTraceCatchesMutantTest, ReportsWhatIsWrong)
{
	const mutant_case &c = GetParam();
	child_result r;
	std::vector<std::string> problems = traced({ c.program, program_path() }, r);
	ASSERT_EQ(describe(r), "exit 0") << "could not run the mutant under strace:\n" << r.err;
	EXPECT_NE(joined(problems).find(c.problem), std::string::npos)
	    << "expected a problem containing \"" << c.problem << "\", got:\n"
	    << joined(problems) << "trace:\n" << trace_log;
}

const mutant_case mutant_cases[] = {
	{ "MainThreadExecs", NONLEADER_MUTANT_EXEC_FROM_MAIN,
	  "the main thread made the exec, not worker 1" },
	{ "MainThreadJoinsInsteadOfSleeping", NONLEADER_MUTANT_MAIN_JOINS,
	  "the main thread was not asleep in a 5-second select at the exec" },
};

INSTANTIATE_TEST_SUITE_P(Launchers, NonleaderTraceCatchesMutantTest,
    testing::ValuesIn(mutant_cases),
    [](const testing::TestParamInfo<mutant_case> &info) { return info.param.name; });

} // namespace
