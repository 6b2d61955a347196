// SPDX-License-Identifier: MIT
//
// exec-checks runs every check in a process of its own and reports KTAP
// version 1 with kselftest's exit statuses: ok only for status 0 with the
// check's own OK line about the process it started; not ok, broke, for the
// check's FAIL report; not ok, could not run, for everything else (a
// set-up failure, a signal, the time limit, no verdict). Shown against the
// real checks, and against a stand-in for a check built once for each way a
// run can end, put under the checks' names beside a copy of the runner. A
// real KTAP reader, TAP::Harness's prove, must count what the runner counts.

#include <gtest/gtest.h>
#include <errno.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <tuple>

#include "child.h"

#include "common/check.h"

namespace {

namespace fs = std::filesystem;

// The checks a stand-in can play, in the runner's order; the runs that put
// stand-ins in their place name these checks, so that the others run from
// the runner's own file only where a test asks for them.
const char *const check_names[] = { "exec-tid-check", "exec-nonleader-check" };

std::vector<std::string> naming_stand_in_checks(std::vector<std::string> args)
{
	args.insert(args.end(), std::begin(check_names), std::end(check_names));
	return args;
}

double now_s()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line))
		lines.push_back(line);
	return lines;
}

// A line of an expected stream: a regular expression in which {n} is the
// result's number, {name} the check's name, {ok} and {fail} its OK and
// FAIL lines about any process, and {pid} any process ID.
std::string expand(std::string pattern, size_t n, const std::string &name)
{
	const check &c = check_named(name);
	const std::map<std::string, std::string> values = {
		{ "{n}", std::to_string(n) },
		{ "{name}", name },
		{ "{ok}", c.ok_pattern("[0-9]+") },
		{ "{fail}", c.any_fail_form },
	{ "{pid}", "[0-9]+" },
	};
	for (const auto &[key, value] : values)
		for (size_t at; (at = pattern.find(key)) != std::string::npos;)
			pattern.replace(at, key.size(), value);
	return pattern;
}

// Checks text line by line against patterns; says where it first differs.
// The runner's line after the plan: the kernel, the processor and how many
// processors are online.
const char *const machine_line = R"(# Linux [^ ]+ [^ ]+, [0-9]+ CPUs?)";

void expect_lines(const std::string &text, const std::vector<std::string> &patterns)
{
	std::vector<std::string> lines = lines_of(text);
	for (size_t i = 0; i < std::max(lines.size(), patterns.size()); i++) {
		if (i >= lines.size() || i >= patterns.size() ||
		    !std::regex_match(lines[i], std::regex(patterns[i]))) {
			ADD_FAILURE() << "line " << i + 1 << ": expected \""
				      << (i < patterns.size() ? patterns[i] : "(no more lines)")
				      << "\", got \"" << (i < lines.size() ? lines[i] : "(no more lines)")
				      << "\"; the whole stream:\n" << text;
			return;
		}
	}
}

child_result run_runner(const std::string &runner, std::vector<std::string> args,
    std::vector<std::string> env = {}, int timeout_ms = 120000)
{
	child_spec job;
	job.file = runner;
	job.argv = { runner };
	job.argv.insert(job.argv.end(), args.begin(), args.end());
	// The multipliers of the machine running the tests would change the
	// time limits the tests count on; each test sets its own.
	for (const char *name : { "EXEC_CHECKS_TIMEOUT_MUL=", "LTP_TIMEOUT_MUL=" }) {
		bool set = false;
		for (const std::string &e : env)
			set = set || starts_with(e, name);
		if (!set)
			job.env.push_back(name);
	}
	job.env.insert(job.env.end(), env.begin(), env.end());
	job.timeout_ms = timeout_ms;
	return run_child(job);
}

std::string stand_in(const std::string &behaviour)
{
	return std::string(STAND_IN_DIR "/check_stand_in_") + behaviour;
}

// A directory holding a copy of the runner, which looks for the checks
// beside the file that is running, and a program under each check's name.
class suite_dir {
public:
	// programs[i] runs as check_names[i].
	explicit suite_dir(const std::vector<std::string> &programs)
	{
		if (tmp.path().empty()) {
			why = "could not make a temporary directory";
			return;
		}
		runner = tmp.path() + "/exec-checks";
		std::error_code error;
		fs::copy_file(RUNNER, runner, error);
		for (size_t i = 0; i < programs.size() && !error; i++)
			fs::create_symlink(programs[i], tmp.path() + "/" + check_names[i], error);
		if (error)
			why = "could not set up " + tmp.path() + ": " + error.message();
	}

	temp_dir tmp;
	std::string runner, why;
};

// The real checks, as built, through the built runner.

// A real check's result: its progress lines, its OK line and its result.
std::vector<std::string> real_block(const check &c)
{
	std::vector<std::string> block;
	std::istringstream progress(c.progress);
	for (std::string line; std::getline(progress, line);)
		block.push_back("# " + line);
	// A form that names the process more than once names one ID each
	// time, the one the runner started.
	const std::string pid = "([0-9]+)";
	std::string ok = c.ok_pattern(pid);
	size_t first = ok.find(pid);
	for (size_t at; first != std::string::npos &&
	     (at = ok.find(pid, first + pid.size())) != std::string::npos;)
		ok.replace(at, pid.size(), R"(\1)");
	block.push_back("# " + ok);
	block.push_back(std::string("ok {n} ") + c.name);
	return block;
}

const std::vector<std::string> real_tid_block = real_block(check_named("exec-tid-check"));
const std::vector<std::string> real_nonleader_block = real_block(check_named("exec-nonleader-check"));
const std::vector<std::string> real_race_block = real_block(check_named("exec-race-check"));

// The plan and the totals of a run of every check, each passing.
std::string every_check_plan()
{
	return "1\\.\\." + std::to_string(checks().size());
}
std::string every_check_totals()
{
	return "# Totals: pass:" + std::to_string(checks().size()) +
	    " fail:0 xfail:0 xpass:0 skip:0 error:0";
}


std::vector<std::string> expanded(const std::vector<std::string> &block, size_t n,
    const std::string &name)
{
	std::vector<std::string> out;
	for (const std::string &line : block)
		out.push_back(expand(line, n, name));
	return out;
}

// A run's whole stream as patterns: the header, the plan, the machine's
// line, each result's block in turn (numbered from 1, for check_names),
// and the totals line that ends it.
std::vector<std::string> stream_of(const std::vector<std::vector<std::string>> &blocks,
    const std::string &totals)
{
	std::vector<std::string> out = { "KTAP version 1", "1\\.\\." + std::to_string(blocks.size()),
		machine_line };
	for (size_t i = 0; i < blocks.size(); i++)
		for (const std::string &line : expanded(blocks[i], i + 1, check_names[i]))
			out.push_back(line);
	out.push_back("# Totals: " + totals);
	return out;
}

TEST(RunnerTest, RunsEveryRealCheckOnce)
{
	child_result r = run_runner(RUNNER, {});
	std::vector<std::string> expected = { "KTAP version 1", every_check_plan(), machine_line };
	size_t n = 1;
	for (const check &c : checks())
		for (const std::string &line : expanded(real_block(c), n++, c.name))
			expected.push_back(line);
	expected.push_back(every_check_totals());
	expect_lines(r.out, expected);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(describe(r), "exit 0");
}

TEST(RunnerTest, RunsTheNamedChecksOnly)
{
	child_result r = run_runner(RUNNER, { "exec-nonleader-check" });
	std::vector<std::string> expected = { "KTAP version 1", "1\\.\\.1", machine_line };
	for (const std::string &line : expanded(real_nonleader_block, 1, "exec-nonleader-check"))
		expected.push_back(line);
	expected.push_back("# Totals: pass:1 fail:0 xfail:0 xpass:0 skip:0 error:0");
	expect_lines(r.out, expected);
	EXPECT_EQ(describe(r), "exit 0");

	// In the order given, and once each however often named.
	r = run_runner(RUNNER, { "exec-nonleader-check", "exec-tid-check", "exec-nonleader-check" });
	expected = { "KTAP version 1", "1\\.\\.2", machine_line };
	for (const std::string &line : expanded(real_nonleader_block, 1, "exec-nonleader-check"))
		expected.push_back(line);
	for (const std::string &line : expanded(real_tid_block, 2, "exec-tid-check"))
		expected.push_back(line);
	expected.push_back("# Totals: pass:2 fail:0 xfail:0 xpass:0 skip:0 error:0");
	expect_lines(r.out, expected);
	EXPECT_EQ(describe(r), "exit 0");
}

// Many runs of each, many at once: one result per check, with the counts,
// and every run passing on a correct kernel.
TEST(RunnerTest, RepeatsInParallel)
{
	child_result r = run_runner(RUNNER, { "--repeat", "50", "--jobs", "8" });
	std::vector<std::string> expected = { "KTAP version 1", every_check_plan(), machine_line };
	size_t n = 1;
	for (const check &c : checks()) {
		std::vector<std::string> lines = expanded(real_block(c), n++, c.name);
		lines.insert(lines.begin(),
		    "# 50 runs: 50 passed, 0 broke, 0 could not run, 0 skipped");
		expected.insert(expected.end(), lines.begin(), lines.end());
	}
	expected.push_back(every_check_totals());
	expect_lines(r.out, expected);
	EXPECT_EQ(describe(r), "exit 0");
}

// A pass of exec-race-check means only that the race went right that time:
// the runner's --repeat is how it is run, and a thousand runs, eight at a
// time, all pass on a correct kernel.
TEST(RunnerTest, RepeatsTheRaceCheckAThousandTimes)
{
	child_result r = run_runner(RUNNER, { "--repeat", "1000", "exec-race-check", "--jobs", "8" });
	std::vector<std::string> expected = { "KTAP version 1", "1\\.\\.1", machine_line };
	std::vector<std::string> lines = expanded(real_race_block, 1, "exec-race-check");
	lines.insert(lines.begin(),
	    "# 1000 runs: 1000 passed, 0 broke, 0 could not run, 0 skipped");
	expected.insert(expected.end(), lines.begin(), lines.end());
	expected.push_back("# Totals: pass:1 fail:0 xfail:0 xpass:0 skip:0 error:0");
	expect_lines(r.out, expected);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(describe(r), "exit 0");
}

// What --list in each of its forms writes: made here from the checks'
// declarations, in suite order.
std::string declared_summaries()
{
	size_t width = 0;
	for (size_t i = 0; i < check_count; i++)
		width = std::max(width, strlen(check_list[i]->name));
	std::string out;
	for (size_t i = 0; i < check_count; i++) {
		std::string name = check_list[i]->name;
		// The names padded to the longest, and two blanks.
		out += name + std::string(width - name.size() + 2, ' ') + check_list[i]->summary + "\n";
	}
	return out;
}

std::string declared_names()
{
	std::string out;
	for (size_t i = 0; i < check_count; i++)
		out += std::string(check_list[i]->name) + "\n";
	return out;
}

std::string declared_table()
{
	std::string out;
	for (size_t i = 0; i < check_count; i++) {
		const check_declaration &d = *check_list[i];
		out += std::string(d.name) + "\t" + std::to_string(d.threads) + "\t" +
		    ((d.needs & needs_ptrace) != 0 ? "ptrace" :
		     (d.needs & needs_robust_futexes) != 0 ? "robust-futexes" : "-") +
		    "\t" + d.failing_arguments +
		    "\t" + d.ok_form + "\t" + d.summary + "\n";
	}
	return out;
}

struct list_case {
	const char *name;
	const char *arg;
	std::string (*expected)();
};

void PrintTo(const list_case &c, std::ostream *os)
{
	*os << c.name;
}

class ListTest : public testing::TestWithParam<list_case> {};

TEST_P(ListTest, ListsTheDeclaredChecks)
{
	child_result r = run_runner(RUNNER, { GetParam().arg });
	EXPECT_EQ(r.out, GetParam().expected());
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(describe(r), "exit 0");
}

const list_case list_cases[] = {
	// Each check with what it checks.
	{ "Summaries", "--list", declared_summaries },
	{ "Names", "--list=names", declared_names },
	{ "Table", "--list=table", declared_table },
};

INSTANTIATE_TEST_SUITE_P(Forms, ListTest, testing::ValuesIn(list_cases),
    [](const testing::TestParamInfo<list_case> &info) { return std::string(info.param.name); });

TEST(RunnerTest, VersionIsTheProjects)
{
	child_result r = run_runner(RUNNER, { "--version" });
	EXPECT_EQ(r.out, "exec-checks " PROJECT_VERSION "\n");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(describe(r), "exit 0");
}

// --help names every option and the variables, on stdout, with status 0,
// whatever the environment holds.
TEST(RunnerTest, HelpNamesEveryOption)
{
	child_result r = run_runner(RUNNER, { "--help" }, { "EXEC_CHECKS_TIMEOUT_MUL=bad" });
	EXPECT_TRUE(starts_with(r.out, "usage: exec-checks ")) << r.out;
	for (const char *word : { "--list", "--repeat N", "--jobs J", "--timeout SECONDS", "--junit FILE", "--help",
		 "--version", "NAME...", "EXEC_CHECKS_TIMEOUT_MUL", "LTP_TIMEOUT_MUL" })
		EXPECT_NE(r.out.find(word), std::string::npos) << "no " << word << " in:\n" << r.out;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(describe(r), "exit 0");
}

struct usage_case {
	const char *name;
	std::vector<std::string> args;
	std::vector<std::string> env;
	const char *message; // the first line on stderr
};

void PrintTo(const usage_case &c, std::ostream *os)
{
	*os << c.name;
}

class UsageTest : public testing::TestWithParam<usage_case> {};

// A usage error runs nothing: the reason and the usage on stderr, status 2.
TEST_P(UsageTest, RefusesWithStatus2)
{
	const usage_case &c = GetParam();
	child_result r = run_runner(RUNNER, c.args, c.env);
	EXPECT_EQ(r.out, "");
	std::string first = r.err.substr(0, r.err.find('\n'));
	EXPECT_EQ(first, c.message);
	EXPECT_NE(r.err.find("\nusage: exec-checks "), std::string::npos) << r.err;
	EXPECT_EQ(describe(r), "exit 2");
}

const usage_case usage_cases[] = {
	{ "UnknownOption", { "--bogus" }, {}, "exec-checks: unknown option --bogus" },
	{ "ShortOption", { "-l" }, {}, "exec-checks: unknown option -l" },
	{ "UnknownCheck", { "exec-tid-check", "no-such-check" }, {},
	    "exec-checks: no check is called \"no-such-check\" (exec-checks --list names them)" },
	{ "OptionWithoutValue", { "--repeat" }, {}, "exec-checks: --repeat needs a value" },
	{ "JunitWithoutFile", { "--junit" }, {}, "exec-checks: --junit needs a value" },
	{ "JunitEmptyFile", { "--junit=" }, {}, "exec-checks: --junit needs a file name" },
	{ "ValueOnAFlag", { "--help=yes" }, {}, "exec-checks: unknown option --help=yes" },
	{ "UnknownListForm", { "--list=yes" }, {},
	    "exec-checks: --list takes names or table, not \"yes\"" },
	{ "RepeatZero", { "--repeat", "0" }, {},
	    "exec-checks: --repeat needs a whole number from 1 to 1000000, not \"0\"" },
	{ "RepeatNotANumber", { "--repeat=ten" }, {},
	    "exec-checks: --repeat needs a whole number from 1 to 1000000, not \"ten\"" },
	{ "RepeatSigned", { "--repeat", "+5" }, {},
	    "exec-checks: --repeat needs a whole number from 1 to 1000000, not \"+5\"" },
	{ "JobsZero", { "--jobs", "0" }, {},
	    "exec-checks: --jobs needs a whole number from 1 to 256, not \"0\"" },
	{ "JobsTooMany", { "--jobs", "100000" }, {},
	    "exec-checks: --jobs needs a whole number from 1 to 256, not \"100000\"" },
	{ "TimeoutZero", { "--timeout", "0" }, {},
	    "exec-checks: --timeout needs a positive number up to 1000000, not \"0\"" },
	{ "TimeoutNegative", { "--timeout", "-1" }, {},
	    "exec-checks: --timeout needs a positive number up to 1000000, not \"-1\"" },
	{ "TimeoutInfinite", { "--timeout", "inf" }, {},
	    "exec-checks: --timeout needs a positive number up to 1000000, not \"inf\"" },
	{ "TimeoutTrailing", { "--timeout=5s" }, {},
	    "exec-checks: --timeout needs a positive number up to 1000000, not \"5s\"" },
	{ "MultiplierNotANumber", {}, { "EXEC_CHECKS_TIMEOUT_MUL=fast" },
	    "exec-checks: EXEC_CHECKS_TIMEOUT_MUL needs a positive number up to 1000000, not \"fast\"" },
	{ "MultiplierZero", {}, { "EXEC_CHECKS_TIMEOUT_MUL=0" },
	    "exec-checks: EXEC_CHECKS_TIMEOUT_MUL needs a positive number up to 1000000, not \"0\"" },
	{ "LtpMultiplierBad", {}, { "LTP_TIMEOUT_MUL=-2" },
	    "exec-checks: LTP_TIMEOUT_MUL needs a positive number up to 1000000, not \"-2\"" },
};

std::string usage_name(const testing::TestParamInfo<usage_case> &info)
{
	return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Errors, UsageTest, testing::ValuesIn(usage_cases), usage_name);

// The stand-ins: for each way a run ends, the diagnostics about it and then
// its result line, as patterns for expand.
const std::map<std::string, std::vector<std::string>> stand_in_blocks = {
	{ "pass", {
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# {ok}",
	    "ok {n} {name}" } },
	{ "fail", {
	    "# broke: {fail}",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# {fail}",
	    "not ok {n} {name}" } },
	{ "hang", {
	    "# could not run: killed at the time limit of 0\\.5 s",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# grandchild {pid}",
	    "not ok {n} {name} # TIMEOUT 0\\.5 seconds" } },
	{ "fail-then-hang", {
	    "# broke: {fail} \\(then killed at the time limit of 0\\.5 s\\)",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# {fail}",
	    "not ok {n} {name}" } },
	{ "signal", {
	    "# could not run: killed by signal 6 \\(SIGABRT\\)",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# {ok}",
	    "not ok {n} {name} # ERROR could not run" } },
	{ "silent", {
	    "# could not run: exit status 0 with no verdict",
	    "not ok {n} {name} # ERROR could not run" } },
	{ "ok-status-1", {
	    "# could not run: exit status 1 after the OK line, with no report",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# {ok}",
	    "not ok {n} {name} # ERROR could not run" } },
	{ "ok-then-report", {
	    "# broke: FAIL: thread {pid} outlived the exec of Parent PID {pid}",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# {ok}",
	    "# FAIL: thread {pid} outlived the exec of Parent PID {pid}",
	    "not ok {n} {name}" } },
	{ "outlived", {
	    "# could not run: the exec never completed: "
	    "FAIL: thread {pid} outlived the exec of Parent PID {pid}",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# FAIL: thread {pid} outlived the exec of Parent PID {pid}",
	    "not ok {n} {name} # ERROR could not run" } },
	{ "nothing-checked", {
	    "# could not run: {name}: a sleeping thread woke before the exec: nothing was checked",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# {name}: a sleeping thread woke before the exec: nothing was checked",
	    "not ok {n} {name} # ERROR could not run" } },
	{ "late-exec", {
	    "# could not run: {name}: the exec completed only after a sleeping thread had "
	    "reported it: nothing was checked",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# FAIL: thread {pid} outlived the exec of Parent PID {pid}",
	    "# {name}: the exec completed only after a sleeping thread had reported it: "
	    "nothing was checked",
	    "not ok {n} {name} # ERROR could not run" } },
	{ "ids-differ", {
	    "# broke: FAIL: main thread ID {pid} != process ID {pid}",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# FAIL: main thread ID {pid} != process ID {pid}",
	    "not ok {n} {name}" } },
	{ "setup-failure", {
	    "# could not run: exit status 1 with no verdict",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# execv",
	    "# : Permission denied",
	    "not ok {n} {name} # ERROR could not run" } },
	{ "wrong-pid", {
	    "# could not run: an OK line that is not this check's for PID {pid}: {ok}",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# {ok}",
	    "not ok {n} {name} # ERROR could not run" } },
	// Only exec-nonleader-check's form has a thread that must differ.
	{ "thread-is-pid", {
	    R"(# could not run: an OK line that is not this check's for PID ([0-9]+): )"
	    R"(OK: exec from thread \1 runs as Parent PID \1)",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    R"(# OK: exec from thread ([0-9]+) runs as Parent PID \1)",
	    "not ok {n} {name} # ERROR could not run" } },
	{ "ok-then-extra", {
	    "# could not run: exit status 0 with \"something else\" after the OK line",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# {ok}",
	    "# something else",
	    "not ok {n} {name} # ERROR could not run" } },
	{ "ok-then-nul", {
	    "# could not run: exit status 0 with \"\\?hidden\" after the OK line",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# {ok}",
	    "# \\?hidden",
	    "not ok {n} {name} # ERROR could not run" } },
	{ "skip", {
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# {name}: does not apply here: no such thing on this kernel",
	    "ok {n} {name} # SKIP no such thing on this kernel" } },
	{ "skip-unsaid", {
	    "# could not run: exit status 4 without a \"{name}: does not apply here: reason\" line",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# {name}: not here",
	    "not ok {n} {name} # ERROR could not run" } },
	// Control bytes, in a reason as in a diagnostic, reach no reader raw:
	// a CR or an escape would make a line of its own of "ok 9".
	{ "fail-control", {
	    R"(# broke: FAIL: Parent PID {pid}\?!= \?\?\?\[2Jok 9 x)",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    R"(# FAIL: Parent PID {pid}\?!= \?\?\?\[2Jok 9 x)",
	    "not ok {n} {name}" } },
	{ "skip-control", {
	    "# Creating thread 0",
	    "# Creating thread 1",
	    R"(# {name}: does not apply here: no\?ok 7 such\? thing)",
	    R"(ok {n} {name} # SKIP no\?ok 7 such\? thing)" } },
	// What another process of the run writes after its main process
	// ended counts; one that keeps the output open past the grace is
	// killed, and said to have been.
	{ "late-writer", {
	    "# could not run: exit status 0 with \"FAIL: Parent PID {pid} != Parent PID {pid}\" "
	    "after the OK line",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# {ok}",
	    "# FAIL: Parent PID {pid} != Parent PID {pid}",
	    "not ok {n} {name} # ERROR could not run" } },
	{ "lingering-writer", {
	    "# its output was still open 1 s after its process ended: killed with its "
	    "process group",
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# {ok}",
	    "ok {n} {name}" } },
	// No program of that name beside the runner: the runner's file holds
	// the check itself, and runs that.
	{ "built-in", {
	    "# Creating thread 0",
	    "# Creating thread 1",
	    "# {ok}",
	    "ok {n} {name}" } },
};

struct stand_in_case {
	const char *name;
	const char *tid, *nonleader; // behaviour of each check's stand-in
	std::vector<std::string> args;
	const char *totals;
	int status;
	const char *prove_failed; // prove's list of failed tests, or ""
};

void PrintTo(const stand_in_case &c, std::ostream *os)
{
	*os << c.name;
}

// The report of a run of the two checks that stand-ins play, each ending
// as the stand-in of its behaviour does (or "built-in", the real check).
void expect_stand_in_report(const child_result &r, const char *tid, const char *nonleader,
    const char *totals, int status)
{
	std::vector<std::string> expected = { "KTAP version 1", "1\\.\\.2", machine_line };
	const char *behaviours[] = { tid, nonleader };
	for (size_t i = 0; i < 2; i++)
		for (const std::string &line : expanded(stand_in_blocks.at(behaviours[i]), i + 1,
			 check_names[i]))
			expected.push_back(line);
	expected.push_back(std::string("# Totals: ") + totals);
	expect_lines(r.out, expected);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(describe(r), "exit " + std::to_string(status));
}

class StandInTest : public testing::TestWithParam<stand_in_case> {};

TEST_P(StandInTest, ReportsTheEnd)
{
	const stand_in_case &c = GetParam();
	// "built-in": no program of that name beside the runner.
	suite_dir dir({ c.tid == std::string("built-in") ? "/nonexistent" : stand_in(c.tid),
	    c.nonleader == std::string("built-in") ? "/nonexistent" : stand_in(c.nonleader) });
	ASSERT_EQ(dir.why, "");
	child_result r = run_runner(dir.runner, naming_stand_in_checks(c.args));

	expect_stand_in_report(r, c.tid, c.nonleader, c.totals, c.status);
}

// prove reads the same stream as passing or failing as the runner's totals
// say, naming the tests that failed.
TEST_P(StandInTest, ProveAgrees)
{
	const stand_in_case &c = GetParam();
	if (!have_tool("prove"))
		SKIP_OR_FAIL("prove is not installed (Debian package perl): cannot read the KTAP "
		    "with TAP::Harness");
	suite_dir dir({ c.tid == std::string("built-in") ? "/nonexistent" : stand_in(c.tid),
	    c.nonleader == std::string("built-in") ? "/nonexistent" : stand_in(c.nonleader) });
	ASSERT_EQ(dir.why, "");
	std::string wrapper = dir.tmp.path() + "/exec-checks.t";
	std::ofstream(wrapper) << "exec \"$(dirname \"$0\")/exec-checks\"";
	for (const std::string &arg : naming_stand_in_checks(c.args))
		std::ofstream(wrapper, std::ios::app) << " '" << arg << "'";
	std::ofstream(wrapper, std::ios::app) << "\n";

	child_spec job;
	job.file = "prove";
	job.search_path = true;
	job.argv = { "prove", "--exec", "/bin/sh", wrapper };
	job.env = { "EXEC_CHECKS_TIMEOUT_MUL=", "LTP_TIMEOUT_MUL=" };
	job.timeout_ms = 60000;
	child_result r = run_child(job);
	if (c.status == 0) {
		EXPECT_NE(r.out.find("\nAll tests successful.\n"), std::string::npos) << r.out;
		EXPECT_NE(r.out.find("\nFiles=1, Tests=2, "), std::string::npos) << r.out;
		EXPECT_NE(r.out.find("\nResult: PASS\n"), std::string::npos) << r.out;
		EXPECT_EQ(describe(r), "exit 0") << r.out << r.err;
	} else {
		// As prove writes them: "Failed test:  2", "Failed tests:  1-2".
		std::string failed = c.prove_failed;
		bool both = failed.find('-') != std::string::npos;
		int count = failed.empty() ? 0 : both ? 2 : 1;
		EXPECT_NE(r.out.find("Tests: 2 Failed: " + std::to_string(count) + ")"),
		    std::string::npos) << r.out;
		if (failed.empty())
			EXPECT_EQ(r.out.find("Failed test"), std::string::npos) << r.out;
		else
			EXPECT_NE(r.out.find(std::string("  Failed test") + (both ? "s" : "") +
				      ":  " + failed + "\n"),
			    std::string::npos) << r.out;
		EXPECT_NE(r.out.find("  Non-zero exit status: " + std::to_string(c.status) + "\n"),
		    std::string::npos) << r.out;
		EXPECT_NE(r.out.find("\nResult: FAIL\n"), std::string::npos) << r.out;
		EXPECT_EQ(describe(r), "exit 1") << r.out << r.err;
	}
}

const stand_in_case stand_in_cases[] = {
	{ "BothPass", "pass", "pass", {}, "pass:2 fail:0 xfail:0 xpass:0 skip:0 error:0", 0, "" },
	{ "BothFail", "fail", "fail", {}, "pass:0 fail:2 xfail:0 xpass:0 skip:0 error:0", 1, "1-2" },
	{ "SecondFails", "pass", "fail", {}, "pass:1 fail:1 xfail:0 xpass:0 skip:0 error:0", 1, "2" },
	{ "Hang", "hang", "pass", { "--timeout", "0.5" },
	    "pass:1 fail:0 xfail:0 xpass:0 skip:0 error:1", 1, "1" },
	// A FAIL line said before the run hung is the check's verdict.
	{ "FailThenHang", "fail-then-hang", "pass", { "--timeout", "0.5" },
	    "pass:1 fail:1 xfail:0 xpass:0 skip:0 error:0", 1, "1" },
	{ "Signal", "signal", "signal", {}, "pass:0 fail:0 xfail:0 xpass:0 skip:0 error:2", 1, "1-2" },
	{ "Silent", "silent", "silent", {}, "pass:0 fail:0 xfail:0 xpass:0 skip:0 error:2", 1, "1-2" },
	{ "OkWithStatus1", "ok-status-1", "ok-status-1", {},
	    "pass:0 fail:0 xfail:0 xpass:0 skip:0 error:2", 1, "1-2" },
	{ "OkThenReport", "ok-then-report", "ok-then-report", {},
	    "pass:0 fail:2 xfail:0 xpass:0 skip:0 error:0", 1, "1-2" },
	{ "OutlivedWithoutOk", "outlived", "outlived", {},
	    "pass:0 fail:0 xfail:0 xpass:0 skip:0 error:2", 1, "1-2" },
	{ "NothingChecked", "nothing-checked", "nothing-checked", {},
	    "pass:0 fail:0 xfail:0 xpass:0 skip:0 error:2", 1, "1-2" },
	{ "ExecCameTooLate", "late-exec", "pass", {},
	    "pass:1 fail:0 xfail:0 xpass:0 skip:0 error:1", 1, "1" },
	{ "IdsDiffer", "ids-differ", "ids-differ", {},
	    "pass:0 fail:2 xfail:0 xpass:0 skip:0 error:0", 1, "1-2" },
	{ "SetUpFailure", "pass", "setup-failure", {},
	    "pass:1 fail:0 xfail:0 xpass:0 skip:0 error:1", 1, "2" },
	{ "OkForAnotherProcess", "wrong-pid", "wrong-pid", {},
	    "pass:0 fail:0 xfail:0 xpass:0 skip:0 error:2", 1, "1-2" },
	{ "OkFromTheMainThread", "pass", "thread-is-pid", {},
	    "pass:1 fail:0 xfail:0 xpass:0 skip:0 error:1", 1, "2" },
	{ "OkThenMore", "ok-then-extra", "pass", {},
	    "pass:1 fail:0 xfail:0 xpass:0 skip:0 error:1", 1, "1" },
	{ "OkThenNul", "pass", "ok-then-nul", {},
	    "pass:1 fail:0 xfail:0 xpass:0 skip:0 error:1", 1, "2" },
	{ "OneSkips", "skip", "pass", {}, "pass:1 fail:0 xfail:0 xpass:0 skip:1 error:0", 0, "" },
	{ "AllSkip", "skip", "skip", {}, "pass:0 fail:0 xfail:0 xpass:0 skip:2 error:0", 4, "" },
	{ "SkipUnsaid", "skip-unsaid", "skip", {},
	    "pass:0 fail:0 xfail:0 xpass:0 skip:1 error:1", 1, "1" },
	{ "BuiltIn", "built-in", "fail", {}, "pass:1 fail:1 xfail:0 xpass:0 skip:0 error:0", 1, "2" },
	{ "BrokeAndCouldNotRun", "setup-failure", "ok-then-report", {},
	    "pass:0 fail:1 xfail:0 xpass:0 skip:0 error:1", 1, "1-2" },
	{ "ControlBytes", "fail-control", "skip-control", {},
	    "pass:0 fail:1 xfail:0 xpass:0 skip:1 error:0", 1, "1" },
	{ "WriterAfterTheEnd", "late-writer", "pass", {},
	    "pass:1 fail:0 xfail:0 xpass:0 skip:0 error:1", 1, "1" },
	{ "WriterPastTheGrace", "lingering-writer", "pass", {},
	    "pass:2 fail:0 xfail:0 xpass:0 skip:0 error:0", 0, "" },
};

std::string stand_in_name(const testing::TestParamInfo<stand_in_case> &info)
{
	return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Ends, StandInTest, testing::ValuesIn(stand_in_cases), stand_in_name);

std::string python_missing(const char *to)
{
	return std::string("python3 is not installed (Debian package python3): cannot ") + to;
}

// The kernel's own KTAP parser (kunit.py parse, from Debian's
// linux-source-6.1, unpacked by the build) reads the runner's report: each
// check's status as the runner gave it, and under each that failed the
// lines about that check and no other's, which it shows as that check's
// log. It took the lines after a result for the next check's until the
// runner printed them before it.
struct kernel_parser_case {
	const char *name;
	const char *tid, *nonleader; // behaviour of each check's stand-in
	std::vector<std::string> args;
	const char *statuses[2];     // as the parser says them
	const char *summary;         // its counts
	int status;                  // its exit status
};

void PrintTo(const kernel_parser_case &c, std::ostream *os)
{
	*os << c.name;
}

class KernelParserTest : public testing::TestWithParam<kernel_parser_case> {};

TEST_P(KernelParserTest, AttributesEachLogToItsCheck)
{
	const kernel_parser_case &c = GetParam();
	if (!have_tool("python3"))
		SKIP_OR_FAIL(python_missing("run the kernel's KTAP parser"));
	if (access(KUNIT_PY, R_OK) != 0)
		SKIP_OR_FAIL(std::string("the kernel's KTAP parser is not at ") + KUNIT_PY +
		    ": install Debian's linux-source-6.1 and configure the build again");
	suite_dir dir({ stand_in(c.tid), stand_in(c.nonleader) });
	ASSERT_EQ(dir.why, "");
	child_result r = run_runner(dir.runner, naming_stand_in_checks(c.args));
	std::string ktap = dir.tmp.path() + "/ktap";
	std::ofstream(ktap) << r.out;

	child_spec job;
	job.file = "python3";
	job.search_path = true;
	job.argv = { "python3", KUNIT_PY, "parse", ktap };
	job.timeout_ms = 60000;
	child_result parsed = run_child(job);

	// Each line of the parser's as it prints it, after its time stamp.
	std::string lines;
	static const std::regex stamped(R"(\[[0-9]{2}:[0-9]{2}:[0-9]{2}\] (.*))");
	for (const std::string &line : lines_of(parsed.out)) {
		std::smatch m;
		lines += (std::regex_match(line, m, stamped) ? m[1].str() : "(no time stamp) " + line) +
		    "\n";
	}
	const std::string divider(60, '=');
	std::vector<std::string> expected = { divider };
	const char *behaviours[] = { c.tid, c.nonleader };
	for (size_t i = 0; i < 2; i++) {
		std::string status = c.statuses[i];
		if (status == "FAILED") {
			if (i == 0)
				expected.push_back(machine_line);
			std::vector<std::string> block =
			    expanded(stand_in_blocks.at(behaviours[i]), i + 1, check_names[i]);
			expected.insert(expected.end(), block.begin(), block.end() - 1);
		}
		expected.push_back("\\[" + status + "\\] " + check_names[i]);
	}
	expected.push_back(divider);
	expected.push_back(std::string("Testing complete\\. Ran 2 tests: ") + c.summary);
	expect_lines(lines, expected);
	EXPECT_EQ(parsed.err, "");
	EXPECT_EQ(describe(parsed), "exit " + std::to_string(c.status)) << r.out;
}

const kernel_parser_case kernel_parser_cases[] = {
	{ "PassThenFail", "pass", "fail", {}, { "PASSED", "FAILED" }, "passed: 1, failed: 1", 1 },
	{ "FailThenPass", "fail", "pass", {}, { "FAILED", "PASSED" }, "passed: 1, failed: 1", 1 },
	{ "SkipThenCouldNotRun", "skip", "setup-failure", {}, { "SKIPPED", "FAILED" },
	    "failed: 1, skipped: 1", 1 },
	{ "TimeLimitThenPass", "hang", "pass", { "--timeout", "0.5" }, { "FAILED", "PASSED" },
	    "passed: 1, failed: 1", 1 },
	{ "PassThenSkip", "pass", "skip", {}, { "PASSED", "SKIPPED" },
	    "passed: 1, skipped: 1", 0 },
};

INSTANTIATE_TEST_SUITE_P(Ends, KernelParserTest, testing::ValuesIn(kernel_parser_cases),
    [](const testing::TestParamInfo<kernel_parser_case> &info) {
	    return std::string(info.param.name);
    });

// What read-junit, reading a JUnit report as the readers of test farms do,
// prints of the file the runner wrote with --junit FILE; it fails the
// report where the XML is not well-formed or breaks the JUnit schema's
// shape, or its counts are not its test cases'.
child_result read_junit(const std::string &file)
{
	child_spec job;
	job.file = "python3";
	job.search_path = true;
	job.argv = { "python3", READ_JUNIT, file };
	job.timeout_ms = 30000;
	return run_child(job);
}

// The lines read-junit prints of a suite: its counts, the machine, and
// each check's lines, in which {name}, {ok}, {fail} and {pid} are expanded
// for that check.
std::vector<std::string> junit_lines(const std::string &counts,
    const std::vector<std::string> &properties,
    const std::vector<std::string> (&checks)[2])
{
	std::vector<std::string> lines = { "testsuite exec-checks: " + counts,
		std::string("property machine: ") + (machine_line + 2) };
	lines.insert(lines.end(), properties.begin(), properties.end());
	for (size_t i = 0; i < 2; i++) {
		lines.push_back(std::string("testcase exec-checks\\.") + check_names[i] + ": " +
		    expand(checks[i][0], i + 1, check_names[i]));
		for (size_t k = 1; k < checks[i].size(); k++)
			lines.push_back(expand(checks[i][k], i + 1, check_names[i]));
	}
	return lines;
}

struct junit_row {
	const char *name;
	const char *tid, *nonleader; // behaviour of each check's stand-in
	std::vector<std::string> args;
	const char *counts;
	std::vector<std::string> checks[2]; // after "testcase exec-checks.NAME: "
	int status;
};

void PrintTo(const junit_row &c, std::ostream *os)
{
	*os << c.name;
}

class JunitTest : public testing::TestWithParam<junit_row> {};

TEST_P(JunitTest, WritesWhatTheReadersExpect)
{
	const junit_row &c = GetParam();
	if (!have_tool("python3"))
		SKIP_OR_FAIL(python_missing("read the JUnit report with an XML parser"));
	suite_dir dir({ stand_in(c.tid), stand_in(c.nonleader) });
	ASSERT_EQ(dir.why, "");
	std::string file = dir.tmp.path() + "/report.xml";
	std::vector<std::string> args = c.args;
	args.insert(args.begin(), { "--junit", file });
	child_result r = run_runner(dir.runner, naming_stand_in_checks(args));
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(describe(r), "exit " + std::to_string(c.status)) << r.out;

	child_result read = read_junit(file);
	expect_lines(read.out, junit_lines(c.counts, {}, c.checks));
	EXPECT_EQ(read.err, "");
	EXPECT_EQ(describe(read), "exit 0");
}

const std::vector<std::string> progress_out = { "out\\| Creating thread 0",
	"out\\| Creating thread 1" };

const junit_row junit_rows[] = {
	{ "BothPass", "pass", "pass", {}, "tests=2 failures=0 errors=0 skipped=0",
	    { joined({ "passed" }, joined(progress_out, { "err\\| {ok}" })),
		joined({ "passed" }, joined(progress_out, { "err\\| {ok}" })) }, 0 },
	{ "FailAndSkip", "fail", "skip", {}, "tests=2 failures=1 errors=0 skipped=1",
	    { joined({ "failure type=broke message={fail}", "\\| broke: {fail}" },
		  joined(progress_out, { "err\\| {fail}" })),
		joined({ "skipped message=no such thing on this kernel" },
		    joined(progress_out,
			{ "err\\| {name}: does not apply here: no such thing on this kernel" })) },
	    1 },
	{ "TimeLimitAndSetUpFailure", "hang", "setup-failure", { "--timeout", "0.5" },
	    "tests=2 failures=0 errors=2 skipped=0",
	    { joined({ "error type=timeout message=killed at the time limit of 0\\.5 s",
		      "\\| could not run: killed at the time limit of 0\\.5 s" },
		  joined(progress_out, { "out\\| grandchild {pid}" })),
		joined({ "error type=could not run message=exit status 1 with no verdict",
			"\\| could not run: exit status 1 with no verdict" },
		    joined(progress_out, { "err\\| execv", "err\\| : Permission denied" })) },
	    1 },
	// XML's markup, control bytes and bytes that are not UTF-8, in a
	// message, a failure's text and a run's output, reach the reader as
	// text: a file that is not well-formed would be thrown away whole.
	{ "MarkupAndBadBytes", "fail-markup", "skip-control", {},
	    "tests=2 failures=1 errors=0 skipped=1",
	    { { R"(failure type=broke message=FAIL: Parent PID {pid} != <b>&"x'</b> \]\]> \? \?\? )"
		  R"(\?\?\? \?\?\? é €)",
		  R"(\| broke: FAIL: Parent PID {pid} != <b>&"x'</b> \]\]> \? \?\? \?\?\? \?\?\? é €)",
		  "out\\| Creating thread 0", "out\\| Creating thread 1", "out\\| a\tb\\?c",
		  R"(err\| FAIL: Parent PID {pid} != <b>&"x'</b> \]\]> \? \?\? \?\?\? \?\?\? é €)" },
		joined({ R"(skipped message=no\?ok 7 such\? thing)" },
		    joined(progress_out,
			{ R"(err\| {name}: does not apply here: no\?ok 7 such\? thing)" })) },
	    1 },
	// One test case a check, as in the KTAP: the counts of its runs and
	// the first run of the worst kind.
	{ "Repeated", "fail", "pass", { "--repeat", "3", "--jobs", "2" },
	    "tests=2 failures=1 errors=0 skipped=0",
	    { joined({ "failure type=broke message={fail}",
		      "\\| 3 runs: 0 passed, 3 broke, 0 could not run, 0 skipped",
		      "\\| run 1 of 3: broke: {fail}" },
		  joined(progress_out, { "err\\| {fail}" })),
		joined({ "passed" }, joined(progress_out, { "err\\| {ok}" })) },
	    1 },
};

INSTANTIATE_TEST_SUITE_P(Reports, JunitTest, testing::ValuesIn(junit_rows),
    [](const testing::TestParamInfo<junit_row> &info) { return std::string(info.param.name); });

// A run's output that was cut, as the KTAP says, is said to be in the
// report too, after the part kept.
TEST(RunnerTest, JunitSaysWhereOutputWasCut)
{
	if (!have_tool("python3"))
		SKIP_OR_FAIL(python_missing("read the JUnit report with an XML parser"));
	suite_dir dir({ stand_in("flood"), stand_in("pass") });
	ASSERT_EQ(dir.why, "");
	std::string file = dir.tmp.path() + "/report.xml";
	child_result r = run_runner(dir.runner, naming_stand_in_checks({ "--junit", file }));
	EXPECT_NE(r.out.find("\n# (cut at 65536 bytes)\n"), std::string::npos) << r.out;
	EXPECT_EQ(describe(r), "exit 0");
	child_result read = read_junit(file);
	std::vector<std::string> lines = lines_of(read.out);
	auto second = std::find(lines.begin(), lines.end(),
	    "testcase exec-checks.exec-nonleader-check: passed");
	ASSERT_NE(second, lines.end()) << read.out;
	ASSERT_GE(second - lines.begin(), 4) << read.out;
	// The flood's output, then its stderr's OK line.
	EXPECT_EQ(*(second - 2), "out| (cut at 65536 bytes)");
	EXPECT_EQ((second - 1)->rfind("err| OK: ", 0), 0U) << *(second - 1);
	EXPECT_EQ(describe(read), "exit 0") << read.err;
}

// A JUnit report that cannot be written is no pass: said on stderr, with
// status 1; where the file cannot be opened, before anything runs.
struct junit_unwritten_case {
	const char *name;
	const char *file;
	bool runs;        // the suite runs and reports on stdout
	const char *err;
};

void PrintTo(const junit_unwritten_case &c, std::ostream *os)
{
	*os << c.name;
}

class JunitUnwrittenTest : public testing::TestWithParam<junit_unwritten_case> {};

TEST_P(JunitUnwrittenTest, EndsWithStatus1)
{
	const junit_unwritten_case &c = GetParam();
	child_result r = run_runner(RUNNER, { "--junit", c.file, "exec-tid-check" });
	if (c.runs) {
		std::vector<std::string> expected = { "KTAP version 1", "1\\.\\.1", machine_line };
		for (const std::string &line : expanded(real_tid_block, 1, "exec-tid-check"))
			expected.push_back(line);
		expected.push_back("# Totals: pass:1 fail:0 xfail:0 xpass:0 skip:0 error:0");
		expect_lines(r.out, expected);
	} else {
		EXPECT_EQ(r.out, "");
	}
	EXPECT_EQ(r.err, c.err);
	EXPECT_EQ(describe(r), "exit 1");
}

const junit_unwritten_case junit_unwritten_cases[] = {
	{ "NoSuchDirectory", "/nonexistent/report.xml", false,
	    "exec-checks: cannot write the JUnit report /nonexistent/report.xml: No such file or "
	    "directory\n" },
	{ "Full", "/dev/full", true,
	    "exec-checks: cannot write the JUnit report /dev/full: No space left on device\n" },
};

INSTANTIATE_TEST_SUITE_P(Reports, JunitUnwrittenTest, testing::ValuesIn(junit_unwritten_cases),
    [](const testing::TestParamInfo<junit_unwritten_case> &info) {
	    return std::string(info.param.name);
    });

// A release names its files NAME-VERSION-ARCH: its runner finds the check
// files of its own release beside it, before the plain names, and no other
// release's. Each file here is a stand-in whose end differs from the built-in
// check's, so that the result shows which file ran.
struct release_layout_case {
	const char *name;
	const char *runner; // the name of the runner's copy
	std::vector<std::pair<std::string, std::string>> files; // beside it: name, stand-in
	const char *tid, *nonleader; // whose end each check's result shows
	const char *totals;
	int status;
};

void PrintTo(const release_layout_case &c, std::ostream *os)
{
	*os << c.name;
}

class ReleaseLayoutTest : public testing::TestWithParam<release_layout_case> {};

TEST_P(ReleaseLayoutTest, RunsTheFilesOfItsOwnRelease)
{
	const release_layout_case &c = GetParam();
	temp_dir tmp;
	ASSERT_NE(tmp.path(), "");
	std::string runner = tmp.path() + "/" + c.runner;
	std::error_code error;
	fs::copy_file(RUNNER, runner, error);
	for (const auto &[file, behaviour] : c.files)
		if (!error)
			fs::create_symlink(stand_in(behaviour), tmp.path() + "/" + file, error);
	ASSERT_FALSE(error) << "could not set up " << tmp.path() << ": " << error.message();
	child_result r = run_runner(runner, naming_stand_in_checks({}));

	expect_stand_in_report(r, c.tid, c.nonleader, c.totals, c.status);
}

const release_layout_case release_layout_cases[] = {
	{ "OwnReleasesFiles", "exec-checks-0.1.0-amd64",
	    { { "exec-tid-check-0.1.0-amd64", "fail" },
		{ "exec-nonleader-check-0.1.0-amd64", "ids-differ" } },
	    "fail", "ids-differ", "pass:0 fail:2 xfail:0 xpass:0 skip:0 error:0", 1 },
	{ "OwnReleaseBeforePlainName", "exec-checks-0.1.0-arm64",
	    { { "exec-tid-check-0.1.0-arm64", "fail" }, { "exec-tid-check", "pass" },
		{ "exec-nonleader-check", "ids-differ" } },
	    "fail", "ids-differ", "pass:0 fail:2 xfail:0 xpass:0 skip:0 error:0", 1 },
	{ "OtherReleasesUnused", "exec-checks-0.1.0-amd64",
	    { { "exec-tid-check-0.2.0-amd64", "fail" }, { "exec-tid-check-0.1.0-amd64.debug", "fail" },
		{ "exec-nonleader-check-0.1.0-i386", "fail" }, { "exec-nonleader-check-0.1.0", "fail" } },
	    "built-in", "built-in", "pass:2 fail:0 xfail:0 xpass:0 skip:0 error:0", 0 },
	{ "PlainRunnerUsesPlainNames", "exec-checks",
	    { { "exec-tid-check-0.1.0-amd64", "fail" }, { "exec-nonleader-check", "ids-differ" } },
	    "built-in", "ids-differ", "pass:1 fail:1 xfail:0 xpass:0 skip:0 error:0", 1 },
	{ "DanglingReleaseFileFallsBack", "exec-checks-0.1.0-amd64",
	    { { "exec-tid-check-0.1.0-amd64", "no-such-stand-in" }, { "exec-tid-check", "fail" } },
	    "fail", "built-in", "pass:1 fail:1 xfail:0 xpass:0 skip:0 error:0", 1 },
};

std::string release_layout_name(const testing::TestParamInfo<release_layout_case> &info)
{
	return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Names, ReleaseLayoutTest, testing::ValuesIn(release_layout_cases),
    release_layout_name);

// Under an emulator that does not follow its exec, the runner says before
// the plan that its runs will not run under it, and under one that does,
// nothing: valgrind is both, by --trace-children. (Not in a sanitized
// build, which valgrind cannot run.)
#ifndef EXEC_CHECKS_SANITIZED
struct unfollowed_case {
	const char *name;
	std::vector<std::string> options; // valgrind's
	bool noted;
};

void PrintTo(const unfollowed_case &c, std::ostream *os)
{
	*os << c.name;
}

class UnfollowedEmulatorTest : public testing::TestWithParam<unfollowed_case> {};

TEST_P(UnfollowedEmulatorTest, SaysSoBeforeThePlan)
{
	const unfollowed_case &c = GetParam();
	if (!have_tool("valgrind"))
		SKIP_OR_FAIL("valgrind is not installed (Debian package valgrind)");
	std::vector<std::string> args = c.options;
	args.insert(args.end(), { "-q", "--error-exitcode=99", RUNNER, "exec-tid-check" });
	child_spec job;
	job.file = "valgrind";
	job.search_path = true;
	job.argv = { "valgrind" };
	job.argv.insert(job.argv.end(), args.begin(), args.end());
	job.env = { "EXEC_CHECKS_TIMEOUT_MUL=10", "LTP_TIMEOUT_MUL=" };
	job.timeout_ms = 120000;
	child_result r = run_child(job);

	std::vector<std::string> expected = { "KTAP version 1" };
	if (c.noted)
		expected.push_back(R"(# exec-checks runs under /[^ ]*/memcheck-[^ ]*, which its runs )"
		    R"(would not get: the kernel runs their file natively, as no binfmt_misc )"
		    R"(entry hands it on; they say nothing of it \(exec-checks\(1\), NOTES\))");
	expected.insert(expected.end(), { "1\\.\\.1", machine_line });
	for (const std::string &line : expanded(real_tid_block, 1, "exec-tid-check"))
		expected.push_back(line);
	expected.push_back("# Totals: pass:1 fail:0 xfail:0 xpass:0 skip:0 error:0");
	expect_lines(r.out, expected);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(describe(r), "exit 0");
}

const unfollowed_case unfollowed_cases[] = {
	{ "RunsNotFollowed", {}, true },
	{ "RunsFollowed", { "--trace-children=yes" }, false },
};

std::string unfollowed_name(const testing::TestParamInfo<unfollowed_case> &info)
{
	return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Valgrind, UnfollowedEmulatorTest, testing::ValuesIn(unfollowed_cases),
    unfollowed_name);
#endif

// prove reads the real checks' stream as all passing.
TEST(RunnerTest, ProvePassesTheRealChecks)
{
	if (!have_tool("prove"))
		SKIP_OR_FAIL("prove is not installed (Debian package perl): cannot read the KTAP "
		    "with TAP::Harness");
	temp_dir tmp;
	ASSERT_FALSE(tmp.path().empty());
	std::string wrapper = tmp.path() + "/exec-checks.t";
	std::ofstream(wrapper) << "exec '" RUNNER "' --repeat 5 --jobs 2\n";
	child_spec job;
	job.file = "prove";
	job.search_path = true;
	job.argv = { "prove", "--exec", "/bin/sh", wrapper };
	job.timeout_ms = 60000;
	child_result r = run_child(job);
	EXPECT_NE(r.out.find("\nAll tests successful.\n"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("\nFiles=1, Tests=" + std::to_string(checks().size()) + ", "),
	    std::string::npos) << r.out;
	EXPECT_NE(r.out.find("\nResult: PASS\n"), std::string::npos) << r.out;
	EXPECT_EQ(describe(r), "exit 0") << r.out << r.err;
}

// The pid a stand-in's grandchild said it has, or -1.
pid_t grandchild_in(const std::string &ktap)
{
	std::smatch m;
	static const std::regex line("# grandchild ([0-9]+)");
	return std::regex_search(ktap, m, line) ? std::stoi(m[1]) : -1;
}

// Whether pid is dead within a second: gone, or a zombie that whoever
// inherited it has not reaped yet.
bool gone_soon(pid_t pid)
{
	for (int i = 0; i < 100; i++) {
		if (kill(pid, 0) != 0 && errno == ESRCH)
			return true;
		std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
		std::string text((std::istreambuf_iterator<char>(stat)), {});
		size_t end = text.rfind(')');
		if (end != std::string::npos && text.compare(end, 4, ") Z ") == 0)
			return true;
		usleep(10000);
	}
	return false;
}

// The grandchild that the run whose ID pid_file holds started must be gone
// soon after the runner ended by SIGsig: the runner kills its runs first.
void expect_run_ended(const std::string &pid_file, const char *sig)
{
	std::ifstream in(pid_file);
	pid_t grandchild = -1;
	in >> grandchild;
	ASSERT_GT(grandchild, 0) << sig;
	EXPECT_TRUE(gone_soon(grandchild)) << "SIG" << sig << ": the run's grandchild "
					   << grandchild << " outlived the runner";
}

// A run that hangs is killed at its time limit, with everything it
// started, though it ignores every signal but SIGKILL.
TEST(RunnerTest, TimeLimitKillsTheWholeGroup)
{
	suite_dir dir({ stand_in("hang"), stand_in("hang") });
	ASSERT_EQ(dir.why, "");
	double start = now_s();
	child_result r = run_runner(dir.runner, { "--timeout", "1", "exec-tid-check" }, {}, 20000);
	double took = now_s() - start;
	EXPECT_NE(r.out.find("\n# could not run: killed at the time limit of 1 s\n"), std::string::npos)
	    << r.out;
	EXPECT_NE(r.out.find("\nnot ok 1 exec-tid-check # TIMEOUT 1 seconds\n"),
	    std::string::npos) << r.out;
	EXPECT_EQ(describe(r), "exit 1");
	EXPECT_GE(took, 1.0);
	EXPECT_LT(took, 3.0) << "the time limit of 1 s took " << took << " s";
	pid_t grandchild = grandchild_in(r.out);
	ASSERT_GT(grandchild, 0) << r.out;
	EXPECT_TRUE(gone_soon(grandchild)) << "the hanging run's grandchild " << grandchild
					   << " outlived the time limit";
}

// A run killed at its time limit whose end the kernel never reports (here it
// is traced by a process that never waits for it) is given up on a grace
// later, so that the checks after it still run.
TEST(RunnerTest, GivesUpOnARunThatNeverEnds)
{
	suite_dir dir({ stand_in("unreaped"), stand_in("pass") });
	ASSERT_EQ(dir.why, "");
	std::string pid_file = dir.tmp.path() + "/tracer";
	double start = now_s();
	// The two checks alone: the bound below is the time limit, the grace
	// and one quick pass, not the other checks' runs.
	child_result r = run_runner(dir.runner, naming_stand_in_checks({ "--timeout", "0.5" }),
	    { "STAND_IN_PID_FILE=" + pid_file }, 20000);
	double took = now_s() - start;
	std::ifstream in(pid_file);
	pid_t tracer = 0;
	in >> tracer;
	if (tracer > 0)
		kill(tracer, SIGKILL);
	EXPECT_NE(r.out.find("\n# could not run: killed at the time limit of 0.5 s, and still "
			     "not ended 1 s after\n"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("\nnot ok 1 exec-tid-check # TIMEOUT 0.5 seconds\n"),
	    std::string::npos) << r.out;
	EXPECT_NE(r.out.find("\nok 2 exec-nonleader-check\n"), std::string::npos) << r.out;
	EXPECT_EQ(describe(r), "exit 1");
	EXPECT_GE(took, 1.5);
	EXPECT_LT(took, 4.0) << "a time limit of 0.5 s and a grace of 1 s took " << took << " s";
	ASSERT_GT(tracer, 0) << "the stand-in's tracer never started";
}

// A harness that stops the runner stops its runs too: they are in process
// groups of their own, which the harness's signal does not reach.
TEST(RunnerTest, StoppedRunnerKillsItsRuns)
{
	// Not SIGINT: a shell starts a background job with it ignored, and
	// the runner leaves it so.
	for (const char *sig : { "TERM", "HUP" }) {
		suite_dir dir({ stand_in("hang"), stand_in("hang") });
		ASSERT_EQ(dir.why, "");
		std::string pid_file = dir.tmp.path() + "/grandchild";
		child_spec job;
		job.file = "/bin/sh";
		// Once the stand-in has written its grandchild's PID, the
		// runner is stopped; the shell says how it ended.
		job.argv = { "sh", "-c", std::string(R"("$0" --jobs 2 >/dev/null & runner=$!
			while [ ! -s "$1" ]; do sleep 0.05; done
			kill -)") + sig + R"( $runner; wait $runner; echo "status $?")",
			dir.runner, pid_file };
		job.env = { "STAND_IN_PID_FILE=" + pid_file, "EXEC_CHECKS_TIMEOUT_MUL=",
			"LTP_TIMEOUT_MUL=" };
		job.timeout_ms = 20000;
		child_result r = run_child(job);
		int signo = std::string(sig) == "TERM" ? SIGTERM : SIGHUP;
		EXPECT_EQ(r.out, "status " + std::to_string(128 + signo) + "\n") << sig << ": " << r.err;
		EXPECT_EQ(describe(r), "exit 0") << sig;
		expect_run_ended(pid_file, sig);
	}
}

// A runner stopped by HUP, INT or TERM mid-run (a harness giving up, Ctrl-C
// during --repeat) ends its report with the results it has, in order, a
// check some of whose runs ended among them, then a line saying how many
// have none and the totals of those printed; then it ends by the signal,
// its runs killed.
struct stopped_case {
	const char *name;
	const char *sig;
	const char *tid, *nonleader; // behaviour of each check's stand-in
	std::vector<std::string> args;
	std::vector<std::string> lines; // after the machine line, for expand
	// What read-junit prints of the JUnit report after its counts and
	// machine, each check's lines after "testcase exec-checks.NAME: ";
	// none for a run without --junit.
	const char *junit_counts;
	std::vector<std::string> junit_properties;
	std::vector<std::string> junit[2];
};

void PrintTo(const stopped_case &c, std::ostream *os)
{
	*os << c.name;
}

class StoppedTest : public testing::TestWithParam<stopped_case> {};

TEST_P(StoppedTest, EndsTheReportWithWhatItHas)
{
	const stopped_case &c = GetParam();
	suite_dir dir({ stand_in(c.tid), stand_in(c.nonleader) });
	ASSERT_EQ(dir.why, "");
	std::string pid_file = dir.tmp.path() + "/grandchild";
	child_spec job;
	job.file = "/bin/sh";
	// The runner takes the shell's place in the foreground, where SIGINT
	// is not ignored; once a hanging run has written its grandchild's
	// PID, a background shell sends the signal.
	job.argv = { "sh", "-c", std::string(R"(shell=$$
		(while [ ! -s "$1" ]; do sleep 0.05; done; kill -)") + c.sig + R"( $shell) &
		shift; exec "$0" "$@")", dir.runner, pid_file };
	std::string report = dir.tmp.path() + "/report.xml";
	std::vector<std::string> args = c.args;
	if (c.junit_counts != nullptr)
		args.insert(args.begin(), { "--junit", report });
	for (const std::string &arg : naming_stand_in_checks(args))
		job.argv.push_back(arg);
	job.env = { "STAND_IN_PID_FILE=" + pid_file, "STAND_IN_RUNS_FILE=" + dir.tmp.path() + "/runs",
		"EXEC_CHECKS_TIMEOUT_MUL=", "LTP_TIMEOUT_MUL=" };
	job.timeout_ms = 20000;
	child_result r = run_child(job);
	std::vector<std::string> expected = { "KTAP version 1", "1\\.\\.2", machine_line };
	for (const std::string &line : c.lines)
		expected.push_back(expand(line, 1, check_names[0]));
	expect_lines(r.out, expected);
	EXPECT_EQ(r.err, "");
	int signo = std::string(c.sig) == "INT" ? SIGINT : std::string(c.sig) == "HUP" ? SIGHUP : SIGTERM;
	EXPECT_EQ(describe(r), "signal " + std::to_string(signo));
	expect_run_ended(pid_file, c.sig);
	if (c.junit_counts == nullptr)
		return;
	if (!have_tool("python3"))
		SKIP_OR_FAIL(python_missing("read the JUnit report with an XML parser"));
	// Every check has a test case, one with no result an error, so that
	// no reader of the file alone takes a stopped suite for a pass.
	child_result read = read_junit(report);
	expect_lines(read.out, junit_lines(c.junit_counts, c.junit_properties, c.junit));
	EXPECT_EQ(read.err, "");
	EXPECT_EQ(describe(read), "exit 0");
}

const std::vector<std::string> stopped_after_a_result = {
	"# 2 runs: 2 passed, 0 broke, 0 could not run, 0 skipped",
	"# Creating thread 0", "# Creating thread 1", "# {ok}",
	"ok 1 exec-tid-check",
};

const std::vector<std::string> stopped_among_repeats = {
	"# 2 of 5 runs ended before the runner was stopped: 2 passed, 0 broke, 0 could not run, "
	"0 skipped",
	"# Creating thread 0", "# Creating thread 1", "# {ok}",
};

const stopped_case stopped_cases[] = {
	// The first check's result is out; the second hangs.
	{ "AfterAResultByTerm", "TERM", "pass", "hang", { "--repeat", "2" },
	    joined(stopped_after_a_result, { "# stopped by SIGTERM: no result for 1 of 2 checks",
		"# Totals: pass:1 fail:0 xfail:0 xpass:0 skip:0 error:0" }), nullptr, {}, {} },
	{ "AfterAResultByHup", "HUP", "pass", "hang", { "--repeat", "2" },
	    joined(stopped_after_a_result, { "# stopped by SIGHUP: no result for 1 of 2 checks",
		"# Totals: pass:1 fail:0 xfail:0 xpass:0 skip:0 error:0" }), nullptr, {}, {} },
	// Two of five runs of the first check passed, and the third hangs:
	// what ended is shown, and the check, not known to pass, is not ok.
	{ "AmongRepeatsByInt", "INT", "pass-then-hang", "pass", { "--repeat", "5" },
	    joined(stopped_among_repeats, { "not ok 1 exec-tid-check # ERROR stopped by SIGINT",
		"# stopped by SIGINT: no result for 1 of 2 checks",
		"# Totals: pass:0 fail:0 xfail:0 xpass:0 skip:0 error:1" }), nullptr, {}, {} },
	{ "AmongRepeatsByTerm", "TERM", "pass-then-hang", "pass", { "--repeat", "5" },
	    joined(stopped_among_repeats, { "not ok 1 exec-tid-check # ERROR stopped by SIGTERM",
		"# stopped by SIGTERM: no result for 1 of 2 checks",
		"# Totals: pass:0 fail:0 xfail:0 xpass:0 skip:0 error:1" }),
	    "tests=2 failures=0 errors=2 skipped=0",
	    { "property stopped: by SIGTERM: no result for 1 of 2 checks" },
	    { joined({ "error type=stopped message=stopped by SIGTERM after 2 of 5 runs",
		      "\\| 2 of 5 runs ended before the runner was stopped: 2 passed, 0 broke, "
		      "0 could not run, 0 skipped" },
		  joined(progress_out, { "err\\| {ok}" })),
		{ "error type=stopped message=no result: the runner was stopped by SIGTERM" } } },
};

INSTANTIATE_TEST_SUITE_P(Signals, StoppedTest, testing::ValuesIn(stopped_cases),
    [](const testing::TestParamInfo<stopped_case> &info) { return std::string(info.param.name); });

// A runner stopped (SIGSTOP, a loaded machine, a debugger) past the time
// limit of a run that ended in time sees the end first: the run passed.
TEST(RunnerTest, RunThatEndedWhileTheRunnerWasStoppedIsNotTimedOut)
{
	suite_dir dir({ stand_in("sleep-1"), stand_in("sleep-1") });
	ASSERT_EQ(dir.why, "");
	child_spec job;
	job.file = "/bin/sh";
	job.argv = { "sh", "-c", R"("$0" --timeout 1.5 exec-tid-check & runner=$!
		sleep 0.3; kill -STOP $runner; sleep 2.5; kill -CONT $runner
		wait $runner; echo "status $?")", dir.runner };
	job.env = { "EXEC_CHECKS_TIMEOUT_MUL=", "LTP_TIMEOUT_MUL=" };
	job.timeout_ms = 20000;
	child_result r = run_child(job);
	expect_lines(r.out, { "KTAP version 1", "1\\.\\.1", machine_line,
		"# Creating thread 0", "# Creating thread 1", "# " + expand("{ok}", 1, "exec-tid-check"),
		"ok 1 exec-tid-check", "# Totals: pass:1 fail:0 xfail:0 xpass:0 skip:0 error:0", "status 0" });
	EXPECT_EQ(describe(r), "exit 0") << r.err;
}

// A runner blocked writing its report (to a pipe nobody reads, a terminal
// held by XOFF) still ends at once by the signal that stops it, and kills
// its runs first.
TEST(RunnerTest, StopSignalEndsARunnerBlockedWriting)
{
	for (const char *sig : { "TERM", "HUP" }) {
		suite_dir dir({ stand_in("flood"), stand_in("hang") });
		ASSERT_EQ(dir.why, "");
		std::string pid_file = dir.tmp.path() + "/grandchild";
		std::string fifo = dir.tmp.path() + "/fifo";
		child_spec job;
		job.file = "/bin/sh";
		// The shell holds the FIFO open and never reads it; once the
		// hanging run is in flight and the runner has had time to
		// fill the FIFO, it is stopped, and given 3 s to end.
		job.argv = { "sh", "-c", std::string(R"(mkfifo "$2"; exec 3<>"$2"
			"$0" --jobs 2 >"$2" & runner=$!
			while [ ! -s "$1" ]; do sleep 0.05; done; sleep 0.5
			kill -)") + sig + R"( $runner; i=0
			while kill -0 $runner 2>/dev/null && [ $i -lt 30 ]; do
				if grep -q '^State:.*Z' /proc/$runner/status; then break; fi
				sleep 0.1; i=$((i + 1)); done
			if [ $i -ge 30 ]; then echo "alive after 3 s"; kill -KILL $runner; fi
			wait $runner; echo "status $? after $i")",
			dir.runner, pid_file, fifo };
		job.env = { "STAND_IN_PID_FILE=" + pid_file, "EXEC_CHECKS_TIMEOUT_MUL=",
			"LTP_TIMEOUT_MUL=" };
		job.timeout_ms = 20000;
		child_result r = run_child(job);
		int signo = std::string(sig) == "TERM" ? SIGTERM : SIGHUP;
		std::smatch m;
		ASSERT_TRUE(std::regex_match(r.out, m, std::regex("status ([0-9]+) after ([0-9]+)\n")))
		    << sig << ": " << r.out << r.err;
		EXPECT_EQ(std::stoi(m[1]), 128 + signo) << sig;
		EXPECT_LE(std::stoi(m[2]), 10) << sig << ": took more than 1 s to end";
		expect_run_ended(pid_file, sig);
	}
}

// A report that could not be written whole is no pass: status 1, and the
// reason on the other stream.
struct unwritten_case {
	const char *name;
	const char *program; // RUNNER or a check
	const char *args;    // for the shell, redirections included
	const char *out, *err; // regular expressions
};

void PrintTo(const unwritten_case &c, std::ostream *os)
{
	*os << c.name;
}

class UnwrittenTest : public testing::TestWithParam<unwritten_case> {};

TEST_P(UnwrittenTest, EndsWithStatus1)
{
	const unwritten_case &c = GetParam();
	child_spec job;
	job.file = "/bin/sh";
	job.argv = { "sh", "-c", std::string("exec \"$0\" ") + c.args, c.program };
	job.env = { "EXEC_CHECKS_TIMEOUT_MUL=", "LTP_TIMEOUT_MUL=" };
	job.timeout_ms = 60000;
	child_result r = run_child(job);
	EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << r.out;
	EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
	EXPECT_EQ(describe(r), "exit 1");
}

const char runner_unwritten[] = "exec-checks: cannot write standard output whole(: "
    "No space left on device)?\n";
const char runner_closed[] = "exec-checks: cannot write standard output whole: "
    "Bad file descriptor\n";
const char progress[] = "Creating thread 0\nCreating thread 1\n";

const unwritten_case unwritten_cases[] = {
	{ "RunnerFull", RUNNER, "exec-tid-check >/dev/full", "", runner_unwritten },
	{ "RunnerClosed", RUNNER, "exec-tid-check >&-", "", runner_closed },
	{ "ListFull", RUNNER, "--list >/dev/full", "", runner_unwritten },
	{ "ListNamesFull", RUNNER, "--list=names >/dev/full", "", runner_unwritten },
	{ "VersionFull", RUNNER, "--version >/dev/full", "", runner_unwritten },
	{ "HelpFull", RUNNER, "--help >/dev/full", "", runner_unwritten },
	{ "CheckErrFull", REAL_TID, "2>/dev/full",
	    "Creating thread 0\nCreating thread 1\nexec-tid-check: cannot write the report on "
	    "standard error: No space left on device\n", "" },
	{ "CheckErrClosed", REAL_TID, "2>&-",
	    "Creating thread 0\nCreating thread 1\nexec-tid-check: cannot write the report on "
	    "standard error: Bad file descriptor\n", "" },
	{ "NonleaderErrFull", REAL_NONLEADER, "2>/dev/full",
	    "Creating thread 0\nCreating thread 1\nexec-nonleader-check: cannot write the "
	    "report on standard error: No space left on device\n", "" },
};

std::string unwritten_name(const testing::TestParamInfo<unwritten_case> &info)
{
	return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Reports, UnwrittenTest, testing::ValuesIn(unwritten_cases),
    unwritten_name);

// A value of EXEC_CHECKS_AS left in the environment, with or without a
// stale setter, is not the runner's business: it runs and lists as ever.
TEST(RunnerTest, StaleCheckIdentityIsIgnored)
{
	for (const std::vector<std::string> &env : std::vector<std::vector<std::string>>{
		 { "EXEC_CHECKS_AS=exec-tid-check" },
		 { "EXEC_CHECKS_AS=exec-tid-check", "EXEC_CHECKS_AS_BY=2147483647" },
		 { "EXEC_CHECKS_AS=exec-race-check", "EXEC_CHECKS_AS_BY=1" } }) {
		child_result r = run_runner(RUNNER, { "--list=names" }, env);
		EXPECT_EQ(r.out, declared_names()) << env[0];
		EXPECT_EQ(describe(r), "exit 0");
		r = run_runner(RUNNER, { "exec-nonleader-check" }, env);
		std::vector<std::string> expected = { "KTAP version 1", "1\\.\\.1", machine_line };
		for (const std::string &line : expanded(real_nonleader_block, 1, "exec-nonleader-check"))
			expected.push_back(line);
		expected.push_back("# Totals: pass:1 fail:0 xfail:0 xpass:0 skip:0 error:0");
		expect_lines(r.out, expected);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(describe(r), "exit 0");
	}
}

struct multiplier_case {
	const char *name;
	std::vector<std::string> args; // before the check's name
	std::vector<std::string> env;
	const char *limit; // as the diagnostic says it
	double seconds;
};

void PrintTo(const multiplier_case &c, std::ostream *os)
{
	*os << c.name;
}

class MultiplierTest : public testing::TestWithParam<multiplier_case> {};

// The environment's multiplier scales the time limit, the runner's own
// variable before LTP's.
TEST_P(MultiplierTest, ScalesTheTimeLimit)
{
	const multiplier_case &c = GetParam();
	suite_dir dir({ stand_in("hang"), stand_in("hang") });
	ASSERT_EQ(dir.why, "");
	double start = now_s();
	std::vector<std::string> args = c.args;
	args.push_back("exec-tid-check");
	child_result r = run_runner(dir.runner, args, c.env, 20000);
	double took = now_s() - start;
	EXPECT_NE(r.out.find(std::string("\n# could not run: killed at the time limit of ") +
		      c.limit + " s\n"),
	    std::string::npos) << r.out;
	EXPECT_NE(r.out.find(std::string("\nnot ok 1 exec-tid-check # TIMEOUT ") + c.limit +
		      " seconds\n"),
	    std::string::npos) << r.out;
	EXPECT_GE(took, c.seconds);
	EXPECT_LT(took, c.seconds + 1.5);
	EXPECT_EQ(describe(r), "exit 1");
}

const multiplier_case multiplier_cases[] = {
	{ "None", { "--timeout=0.4" }, {}, "0.4", 0.4 },
	{ "Own", { "--timeout=0.4" }, { "EXEC_CHECKS_TIMEOUT_MUL=3" }, "1.2", 1.2 },
	{ "Ltp", { "--timeout=0.4" }, { "LTP_TIMEOUT_MUL=2.5" }, "1", 1.0 },
	{ "OwnBeforeLtp", { "--timeout=0.4" },
	    { "EXEC_CHECKS_TIMEOUT_MUL=0.5", "LTP_TIMEOUT_MUL=10" }, "0.2", 0.2 },
	{ "EmptyOwnIsUnset", { "--timeout=0.4" },
	    { "EXEC_CHECKS_TIMEOUT_MUL=", "LTP_TIMEOUT_MUL=2" }, "0.8", 0.8 },
	// The default limit is 30 s.
	{ "DefaultLimit", {}, { "EXEC_CHECKS_TIMEOUT_MUL=0.01" }, "0.3", 0.3 },
};

std::string multiplier_name(const testing::TestParamInfo<multiplier_case> &info)
{
	return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Environments, MultiplierTest, testing::ValuesIn(multiplier_cases),
    multiplier_name);

// --jobs runs really run at once: four runs of a second each take about a
// second with --jobs 4, and four seconds one at a time, the default.
TEST(RunnerTest, JobsRunAtOnce)
{
	suite_dir dir({ stand_in("sleep-1"), stand_in("sleep-1") });
	ASSERT_EQ(dir.why, "");
	double start = now_s();
	child_result r = run_runner(dir.runner, naming_stand_in_checks({ "--repeat", "2", "--jobs", "4" }));
	double parallel = now_s() - start;
	EXPECT_NE(r.out.find("\n# Totals: pass:2 fail:0 xfail:0 xpass:0 skip:0 error:0\n"),
	    std::string::npos) << r.out;
	EXPECT_EQ(describe(r), "exit 0");
	EXPECT_GE(parallel, 1.0);
	EXPECT_LT(parallel, 2.5) << "4 runs of 1 s with --jobs 4 took " << parallel << " s";

	start = now_s();
	r = run_runner(dir.runner, naming_stand_in_checks({ "--repeat", "2" }));
	double serial = now_s() - start;
	EXPECT_EQ(describe(r), "exit 0");
	EXPECT_GE(serial, 4.0) << "4 runs of 1 s one at a time took " << serial << " s";
}

// One run that is not ok makes the check not ok, and the diagnostics say
// how many of each kind there were and show the first bad run.
TEST(RunnerTest, RepeatReportsTheWorstRun)
{
	suite_dir dir({ stand_in("fail"), stand_in("skip") });
	ASSERT_EQ(dir.why, "");
	child_result r = run_runner(dir.runner, naming_stand_in_checks({ "--repeat", "3", "--jobs", "2" }));
	expect_lines(r.out, {
		"KTAP version 1",
		"1\\.\\.2",
		machine_line,
		"# 3 runs: 0 passed, 3 broke, 0 could not run, 0 skipped",
		"# run 1 of 3: broke: " + expand("{fail}", 1, "exec-tid-check"),
		"# Creating thread 0",
		"# Creating thread 1",
		"# " + expand("{fail}", 1, "exec-tid-check"),
		"not ok 1 exec-tid-check",
		"# 3 runs: 0 passed, 0 broke, 0 could not run, 3 skipped",
		"# Creating thread 0",
		"# Creating thread 1",
		"# exec-nonleader-check: does not apply here: no such thing on this kernel",
		"ok 2 exec-nonleader-check # SKIP no such thing on this kernel",
		"# Totals: pass:0 fail:1 xfail:0 xpass:0 skip:1 error:0",
	});
	EXPECT_EQ(describe(r), "exit 1");
}

// The runner as the first process of a container: PID 1 of a PID namespace
// that is not the machine's first, as unshare, bubblewrap and the OCI
// runtimes make it. It is no machine's init there: it runs the suite and
// exits with its status, a FAIL's 1 as a pass's 0, and leaves the machine
// as it was (a power-off there would end it with SIGINT, and the console
// log level is the whole machine's). The rows run with what privilege the
// tests have, which as root is enough for both to happen, and the OCI
// rows' containers hold the capabilities to power off and to set the log
// level. The image is the runner's file alone, whose checks are built in,
// or that and a stand-in that says FAIL under exec-tid-check's name; for
// an OCI runtime both are static, the image's whole root.
struct container_case {
	const char *name;
	const char *tool; // what the row needs, as its skip names it
	// "{runner}": the runner, by its path here; "{bundle}", "{state}" and
	// "{id}": an OCI runtime's bundle, state directory and container.
	std::vector<std::string> argv;
	bool oci; // the image is an OCI bundle's root, of static programs
};

void PrintTo(const container_case &c, std::ostream *os)
{
	*os << c.name;
}

// What the image's checks do, and what the runner must say of it.
struct container_outcome {
	const char *name;
	bool fails;              // a stand-in that says FAIL is exec-tid-check
	const char *first_block; // exec-tid-check's, in stand_in_blocks
	const char *totals;
	const char *status;
};

void PrintTo(const container_outcome &o, std::ostream *os)
{
	*os << o.name;
}

class ContainerInitTest
    : public testing::TestWithParam<std::tuple<container_case, container_outcome>> {
protected:
	const container_case &launcher() const { return std::get<0>(GetParam()); }

	// The image in a directory of its own (a bundle's rootfs for an OCI
	// runtime), with a stand-in that says FAIL in it if fails; "" or why
	// it cannot be made.
	std::string make_image(bool fails)
	{
		const container_case &c = launcher();
		std::error_code error;
		image = c.oci ? dir.path() + "/bundle/rootfs" : dir.path() + "/image";
		fs::create_directories(image, error);
		if (!error && c.oci) {
#ifndef EXEC_CHECKS_SANITIZED
			fs::copy_file(STATIC_RUNNER, image + "/exec-checks", error);
			if (!error && fails)
				fs::copy_file(STATIC_FAIL_STAND_IN, image + "/" + check_names[0], error);
#endif
		} else if (!error) {
			fs::copy_file(RUNNER, image + "/exec-checks", error);
			if (!error && fails)
				fs::create_symlink(stand_in("fail"), image + "/" + check_names[0], error);
		}
		return error ? "could not make the image in " + dir.path() + ": " + error.message() : "";
	}

	child_result run(const std::vector<std::string> &args)
	{
		const container_case &c = launcher();
		const std::string id = "exec-checks-test-" + std::to_string(getpid()) + "-" +
		    std::to_string(runs++);
		child_spec job;
		job.file = c.argv[0];
		job.search_path = true;
		for (std::string arg : c.argv) {
			const std::map<std::string, std::string> values = {
				{ "{runner}", image + "/exec-checks" },
				{ "{bundle}", dir.path() + "/bundle" },
				{ "{state}", dir.path() + "/state" },
				{ "{id}", id },
			};
			for (const auto &[key, value] : values)
				for (size_t at; (at = arg.find(key)) != std::string::npos;)
					arg.replace(at, key.size(), value);
			job.argv.push_back(arg);
		}
		if (c.oci)
			process_args = args;
		else
			job.argv.insert(job.argv.end(), args.begin(), args.end());
		if (c.oci)
			write_config();
		job.env = { "EXEC_CHECKS_TIMEOUT_MUL=", "LTP_TIMEOUT_MUL=" };
		job.timeout_ms = 120000;
		return run_child(job);
	}

	// Whether the tool makes a container here at all: the runner's
	// --version in it, which is no init's business. The caller returns
	// where it skipped.
	void require_a_container()
	{
		const container_case &c = launcher();
		if (!have_tool(c.tool))
			SKIP_OR_FAIL(std::string(c.tool) + " is not installed");
		std::string why = make_image(false);
		if (!why.empty())
			SKIP_OR_FAIL(why);
		child_result r = run({ "--version" });
		if (describe(r) != "exit 0" || r.out.find("exec-checks") != 0) {
			std::string said = r.out + r.err;
			while (!said.empty() && said.back() == '\n')
				said.pop_back();
			SKIP_OR_FAIL(std::string(c.tool) + " cannot run a container here (" +
			    describe(r) + "): " + said);
		}
		fs::remove_all(image);
	}

	temp_dir dir;
	std::string image;
	std::vector<std::string> process_args;
	int runs = 0;

private:
	// The bundle's config: the runner as the container's process, in new
	// PID, mount, IPC, UTS and network namespaces, with /proc and /dev,
	// and the capabilities that a power-off and a new log level need.
	void write_config()
	{
		std::string args = "\"/exec-checks\"";
		for (const std::string &arg : process_args)
			args += ", \"" + arg + "\"";
		const char *caps = R"("CAP_SYS_BOOT", "CAP_SYSLOG", "CAP_SYS_ADMIN", "CAP_KILL")";
		std::ofstream(dir.path() + "/bundle/config.json") << R"({
	"ociVersion": "1.0.2",
	"process": {
		"terminal": false,
		"user": { "uid": 0, "gid": 0 },
		"args": [ )" << args << R"( ],
		"env": [ "PATH=/" ],
		"cwd": "/",
		"capabilities": {
			"bounding": [ )" << caps << R"( ],
			"effective": [ )" << caps << R"( ],
			"permitted": [ )" << caps << R"( ]
		},
		"noNewPrivileges": true
	},
	"root": { "path": "rootfs", "readonly": true },
	"hostname": "exec-checks",
	"mounts": [
		{ "destination": "/proc", "type": "proc", "source": "proc" },
		{ "destination": "/dev", "type": "tmpfs", "source": "tmpfs",
		  "options": [ "nosuid", "strictatime", "mode=755", "size=65536k" ] }
	],
	"linux": {
		"namespaces": [ { "type": "pid" }, { "type": "mount" }, { "type": "ipc" },
			{ "type": "uts" }, { "type": "network" } ]
	}
}
)";
	}
};

// The machine's console log level, as the kernel has it.
std::string console_levels()
{
	std::ifstream in("/proc/sys/kernel/printk");
	std::string levels;
	std::getline(in, levels);
	return levels;
}

TEST_P(ContainerInitTest, HandsOnItsStatus)
{
	const container_outcome &o = std::get<1>(GetParam());
	require_a_container();
	if (IsSkipped() || HasFailure())
		return;
	std::string why = make_image(o.fails);
	ASSERT_EQ(why, "");
	std::string levels = console_levels();
	child_result r = run(naming_stand_in_checks({}));
	expect_lines(r.out, stream_of({ stand_in_blocks.at(o.first_block),
	    stand_in_blocks.at("built-in") }, o.totals));
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(describe(r), o.status);
	EXPECT_EQ(console_levels(), levels) << "the machine's console log level changed";
}

const container_case container_cases[] = {
	// Inside a user namespace too, so that it runs without root.
	{ "UserNamespace", "unshare",
	  { "unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount", "sh", "-c",
	    "mount -t proc proc /proc && exec \"$0\" \"$@\"", "{runner}" },
	  false },
	// The machine's /proc, which still names the runner's namespace.
	{ "Unshare", "unshare", { "unshare", "--fork", "--pid", "{runner}" }, false },
	{ "UnshareMountProc", "unshare",
	  { "unshare", "--fork", "--pid", "--mount-proc", "{runner}" }, false },
	{ "Bubblewrap", "bwrap",
	  { "bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
	    "--unshare-pid", "--as-pid-1", "--die-with-parent", "{runner}" },
	  false },
	// A sanitized build has no static form for an image.
#ifndef EXEC_CHECKS_SANITIZED
	{ "Runc", "runc", { "runc", "--root", "{state}", "run", "--bundle", "{bundle}", "{id}" },
	  true },
	// crun refuses a machine whose cgroups are mixed, version 1 with a
	// version 2 tree beside it (Debian 12 on some hosts): it is given a
	// version 2 tree of its own in a private mount namespace, and manages
	// no cgroup, which the row does not need.
	{ "Crun", "crun",
	  { "unshare", "--mount", "--propagation", "private", "sh", "-c",
	    "mount -t cgroup2 cgroup2 /sys/fs/cgroup && exec crun --cgroup-manager=disabled "
	    "--root \"$0\" run --bundle \"$1\" \"$2\"",
	    "{state}", "{bundle}", "{id}" },
	  true },
	// gVisor, whose kernel has no console level and no power-off.
	{ "Gvisor", "runsc",
	  { "runsc", "--root", "{state}", "--network=none", "run", "--bundle", "{bundle}", "{id}" },
	  true },
#endif
};

const container_outcome container_outcomes[] = {
	{ "Pass", false, "built-in", "pass:2 fail:0 xfail:0 xpass:0 skip:0 error:0", "exit 0" },
	{ "Fail", true, "fail", "pass:1 fail:1 xfail:0 xpass:0 skip:0 error:0", "exit 1" },
};

std::string container_name(
    const testing::TestParamInfo<std::tuple<container_case, container_outcome>> &info)
{
	return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Pid1, ContainerInitTest,
    testing::Combine(testing::ValuesIn(container_cases), testing::ValuesIn(container_outcomes)),
    container_name);


// Not for the sanitized runner, whose run time reads its options from
// /proc and needs /proc to end.
#ifndef EXEC_CHECKS_SANITIZED

// The runner in a mount namespace of its own, inside a user namespace so
// that it needs no root, where an empty tmpfs hides the machine's /proc;
// with more of unshare's options, and started through launcher.
child_result run_without_proc(const suite_dir &dir, const std::vector<std::string> &options,
    const std::vector<std::string> &launcher)
{
	child_spec job;
	job.file = "unshare";
	job.search_path = true;
	job.argv = { "unshare", "--user", "--map-root-user", "--mount" };
	job.argv.insert(job.argv.end(), options.begin(), options.end());
	job.argv.insert(job.argv.end(),
	    { "sh", "-c", "mount -t tmpfs tmpfs /proc && exec \"$0\" \"$@\"" });
	job.argv.insert(job.argv.end(), launcher.begin(), launcher.end());
	job.argv.insert(job.argv.end(), { dir.runner, check_names[0], check_names[1] });
	job.env = { "EXEC_CHECKS_TIMEOUT_MUL=", "LTP_TIMEOUT_MUL=" };
	return run_child(job);
}

// The proc stand-in's result where no /proc is mounted.
const std::vector<std::string> no_proc_block = {
	"# could not run: exit status 1 with no verdict", "# Creating thread 0",
	"# Creating thread 1", "# /proc/self/stat", "# : No such file or directory",
	"not ok {n} {name} # ERROR could not run" };

// Not PID 1 and without /proc, the runner still finds the checks beside
// it, through the path the kernel executed.
TEST(RunnerTest, FindsTheChecksWithoutProc)
{
	if (!have_tool("unshare"))
		SKIP_OR_FAIL("unshare is not installed (Debian package util-linux)");
	suite_dir dir({ stand_in("pass"), stand_in("proc") });
	ASSERT_EQ(dir.why, "");
	child_result r = run_without_proc(dir, {}, {});
	if (r.err.find("unshare failed") != std::string::npos)
		SKIP_OR_FAIL("cannot make a user and mount namespace here: " + r.err);
	expect_lines(r.out, stream_of({ stand_in_blocks.at("pass"), no_proc_block },
	    "pass:1 fail:0 xfail:0 xpass:0 skip:0 error:1"));
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(describe(r), "exit 1");
}

// A container's first process mounts nothing, not even a /proc where none
// is: a check that needs one cannot run there, and says so. Without /proc
// the runner asks a procfs it makes and mounts nowhere; where the kernel
// has no such thing (before Linux 5.2, made so here by a seccomp filter)
// or refuses it, it must still not take itself for the machine's init.
struct without_proc_case {
	const char *name;
	std::vector<std::string> launcher; // before the runner
};

void PrintTo(const without_proc_case &c, std::ostream *os)
{
	*os << c.name;
}

class ContainerWithoutProcTest : public testing::TestWithParam<without_proc_case> {};

TEST_P(ContainerWithoutProcTest, MountsNothing)
{
	if (!have_tool("unshare"))
		SKIP_OR_FAIL("unshare is not installed (Debian package util-linux)");
	suite_dir dir({ stand_in("proc"), stand_in("pass") });
	ASSERT_EQ(dir.why, "");
	child_result r = run_without_proc(dir, { "--pid", "--fork" }, GetParam().launcher);
	if (r.err.find("unshare failed") != std::string::npos)
		SKIP_OR_FAIL("cannot make a user, PID and mount namespace here: " + r.err);
	expect_lines(r.out, stream_of({ no_proc_block, stand_in_blocks.at("pass") },
	    "pass:1 fail:0 xfail:0 xpass:0 skip:0 error:1"));
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(describe(r), "exit 1");
}

const without_proc_case without_proc_cases[] = {
	{ "ProcHidden", {} },
	{ "NoFsopen", { SECCOMP_LAUNCHER, "enosys", "fsopen" } },
	{ "FsopenRefused", { SECCOMP_LAUNCHER, "errno", "fsopen" } },
};

std::string without_proc_name(const testing::TestParamInfo<without_proc_case> &info)
{
	return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Pid1, ContainerWithoutProcTest, testing::ValuesIn(without_proc_cases),
    without_proc_name);

#endif

} // namespace
