// Under a system-call tracer, the launcher really creates the situation that
// the check is about: two worker threads asleep in a 5-second select, neither
// ended, when the main thread's execve runs; that execve runs the program
// itself with its argv[0] and the launcher's thread ID as the one argument;
// and the new image asks the kernel for its thread ID. The exec is of the
// running file itself, through a descriptor, where the platform allows it.
// The tracer holds the exec for a second, so that every worker has reached
// its sleep on every run and a wrong sleep, worker count or ending is seen
// every time.

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <regex>

#include "child.h"
#include "strace_log.h"

namespace {

std::string regex_quoted(const std::string &text)
{
	static const std::regex special(R"([.^$|()\\[\]{}*+?])");
	return std::regex_replace(text, special, R"(\$&)");
}

// Everything wrong with the run that the trace records; empty when the
// launcher made the situation under test. program is the check that the
// launcher must re-execute, started with program as its argv[0].
std::vector<std::string> trace_problems(const std::vector<strace_event> &lines,
    const std::string &program)
{
	std::vector<std::string> problems;
	if (lines.empty())
		return { "the trace is empty" };

	const long launcher = lines[0].pid;
	size_t exec_start = 0, exec_end = 0;
	for (size_t i = 1; i < lines.size() && exec_end == 0; i++) {
		const strace_event &l = lines[i];
		if (l.pid != launcher || !is_exec_call(l.call))
			continue;
		if (exec_start == 0 && !l.resumed)
			exec_start = i;
		if (exec_start != 0 && !l.unfinished)
			exec_end = i;
	}
	if (exec_start == 0 || exec_end == 0)
		return { "the launcher never re-executed itself" };
	if (!std::regex_search(lines[exec_end].call, std::regex(R"(= 0( \(DELAYED\))?$)")))
		problems.push_back("the re-execution failed: " + lines[exec_end].call);
	// strace -y shows the file behind a descriptor.
	char real[PATH_MAX];
	std::string file = realpath(program.c_str(), real) != nullptr ? real : program;
	const std::string args = "[\"" + program + "\", \"" + std::to_string(launcher) + "\"], ";
	const std::string by_path = "execve(\"" + program + "\", " + args;
	const std::regex by_descriptor("^execveat\\(\\d+<" + regex_quoted(file) + ">, \"\", " +
	    regex_quoted(args));
	if (!starts_with(lines[exec_start].call, by_path.c_str()) &&
	    !std::regex_search(lines[exec_start].call, by_descriptor))
		problems.push_back("expected the re-execution to be " + by_path + "... or execveat of " +
		    file + " with " + args + "but it was " + lines[exec_start].call);

	static const std::regex thread_clone(R"(^clone3?\(.*CLONE_THREAD.*= (\d+)$)");
	std::vector<long> workers;
	std::smatch m;
	for (size_t i = 0; i < exec_start; i++)
		if (lines[i].pid == launcher && !lines[i].unfinished &&
		    std::regex_match(lines[i].call, m, thread_clone))
			workers.push_back(std::stol(m[1]));
	if (workers.size() != 2)
		problems.push_back("expected 2 worker threads before execve, saw " +
		    std::to_string(workers.size()));

	static const std::regex five_seconds(
	    R"(^p?select6?\(0, NULL, NULL, NULL, \{tv_sec=5, tv_[nu]sec=0\})");
	static const std::regex slept_out(R"(^p?select6?\(.*\) += 0$)");
	for (long w : workers) {
		std::string who = "worker " + std::to_string(w);
		bool asleep = false;
		for (size_t i = 0; i < lines.size(); i++) {
			if (lines[i].pid != w)
				continue;
			const std::string &c = lines[i].call;
			// The exec ends the workers before its own end is
			// written, so only an exit of the worker's own is an
			// end before the exec.
			if ((i < exec_end && starts_with(c, "exit(")) ||
			    (i < exec_start && starts_with(c, "+++")))
				problems.push_back(who + " ended before execve: " + c);
			if (i < exec_end && !lines[i].resumed && std::regex_search(c, five_seconds))
				asleep = true;
			if ((starts_with(c, "pselect6(") || starts_with(c, "select(")) &&
			    !std::regex_search(c, five_seconds))
				problems.push_back(who + " slept other than for 5 seconds: " + c);
			if (starts_with(c, "nanosleep(") || starts_with(c, "clock_nanosleep("))
				problems.push_back(who + " slept other than in select: " + c);
			if (std::regex_search(c, slept_out))
				problems.push_back(who + " finished its sleep: " + c);
		}
		if (!asleep)
			problems.push_back(who + " was not asleep in a 5-second select when execve ran");
	}

	const std::regex own_tid("^gettid\\(\\) += " + std::to_string(launcher) + "$");
	bool probed = false;
	for (size_t i = exec_end + 1; i < lines.size(); i++)
		if (lines[i].pid == launcher && std::regex_match(lines[i].call, own_tid))
			probed = true;
	if (!probed)
		problems.push_back("the new image never asked for its thread ID");
	return problems;
}

std::string joined(const std::vector<std::string> &problems)
{
	std::string s;
	for (const std::string &p : problems)
		s += "  " + p + "\n";
	return s;
}

class TraceTest : public testing::Test {
protected:
	void SetUp() override
	{
		if (!have_tool("strace"))
			SKIP_OR_FAIL("strace is not installed: cannot trace the launcher");
		ASSERT_FALSE(dir.empty()) << "could not make a temporary directory";
	}

	// Runs argv under strace -f and returns what the trace says is wrong.
	std::vector<std::string> traced(const std::vector<std::string> &argv, child_result &r)
	{
		std::string log = dir + "/trace";
		child_spec job;
		job.file = "strace";
		job.search_path = true;
		// Holding the first execve after the start for a second lets
		// every worker reach its sleep however loaded the machine is.
		job.argv = { "strace", "-f", "-y", "-s", "4096", "-o", log, "-e",
			"trace=clone,clone3,execve,execveat,pselect6,select,nanosleep,"
			"clock_nanosleep,gettid,exit,exit_group",
			"-e", exec_calls_held };
		job.argv.insert(job.argv.end(), argv.begin(), argv.end());
		job.timeout_ms = 20000;
		// A sanitized build's leak checker cannot run under ptrace.
		job.env = { "ASAN_OPTIONS=detect_leaks=0" };
		r = run_child(job);
		std::vector<strace_event> lines = read_strace_log(log);
		trace_log.clear();
		for (const strace_event &l : lines)
			trace_log += std::to_string(l.pid) + " " + l.call + "\n";
		return trace_problems(lines, program_path());
	}

	temp_dir tmp;
	const std::string &dir = tmp.path();
	std::string trace_log;
};

TEST_F(TraceTest, WorkersAreAsleepWhenTheLauncherReExecutes)
{
	child_result r;
	std::vector<std::string> problems = traced({ program_path() }, r);
	ASSERT_EQ(describe(r), "exit 0") << "could not run under strace:\n" << r.err;
	EXPECT_TRUE(problems.empty()) << joined(problems) << "trace:\n" << trace_log;
	EXPECT_EQ(r.out, "Creating thread 0\nCreating thread 1\n");
	EXPECT_NE(r.err.find("OK: Parent PID "), std::string::npos) << r.err;
}

struct mutant_case {
	const char *name;
	const char *program;
	const char *problem; // what the trace must report
};

// Failure messages name the case rather than dumping its bytes.
void PrintTo(const mutant_case &c, std::ostream *os)
{
	*os << c.name;
}


class TraceCatchesMutantTest : public TraceTest,
			       public testing::WithParamInterface<mutant_case> {};

// Launchers that get the situation wrong must not pass the trace check, or it
// proves nothing about the real one.
TEST_P(TraceCatchesMutantTest, ReportsWhatIsWrong)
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
	{ "NoWorkers", MUTANT_NO_WORKERS, "expected 2 worker threads before execve, saw 0" },
	{ "JoinsWorkers", MUTANT_JOINING, "ended before execve" },
	{ "ShortSleep", MUTANT_SHORT_SLEEP, "slept other than for 5 seconds" },
};

INSTANTIATE_TEST_SUITE_P(Launchers, TraceCatchesMutantTest, testing::ValuesIn(mutant_cases),
    [](const testing::TestParamInfo<mutant_case> &info) { return info.param.name; });

} // namespace
