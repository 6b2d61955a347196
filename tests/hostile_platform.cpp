// On a platform that breaks the guarantee or keeps the check from running,
// the check never ends with status 0: it says FAIL when the exec left other
// threads alive, reports the failed call when a probe or the exec is denied,
// says that nothing was checked when a sleeper woke before the exec, and
// ends within a few seconds in every case.

#include "hostile_platform.h"

#include <time.h>

#include <regex>
#include <utility>

#include "child.h"

namespace {

long now_ms()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

std::string regex_escaped(const std::string &text)
{
	static const std::regex special(R"([.^$|()\\[\]{}*+?])");
	return std::regex_replace(text, special, R"(\$&)");
}

} // namespace

void HostilePlatformTest::SetUp()
{
	const hostile_case &c = GetParam().c;
	const std::string program = program_path(*GetParam().of);
	if (c.how == hostile_case::strace && !have_tool("strace"))
		SKIP_OR_FAIL("strace is not installed: cannot inject the fault");
	if (c.how == hostile_case::preload && !is_dynamic_program(program))
		SKIP_OR_FAIL(program +
		    " is not dynamically linked: LD_PRELOAD cannot reach it");
}

// The check's progress lines or a first part of them, as a pattern:
// "(Creating thread 0\n(Creating thread 1\n)?)?" for two.
static std::string some_progress(const check &k)
{
	std::string lines = k.progress, open, close;
	for (size_t from = 0, end; (end = lines.find('\n', from)) != std::string::npos;
	     from = end + 1) {
		open += "(" + regex_escaped(lines.substr(from, end + 1 - from));
		close += ")?";
	}
	return open + close;
}

// text as a regular expression: escaped but for the patterns the table uses.
static std::string table_pattern(const check &k, const char *text, const std::string &pid)
{
	std::string expanded = for_check(k, text);
	for (const auto &[token, value] : { std::pair<std::string, std::string>{ "{progress}", k.progress },
		     { "{before first probe}", k.before_first_probe } })
		for (size_t at; (at = expanded.find(token)) != std::string::npos;)
			expanded.replace(at, token.size(), value);
	std::string pattern = regex_escaped(expanded);
	// The check's own OK line, as its row of the table of checks forms it.
	for (const std::string token = regex_escaped("{ok}");;) {
		size_t at = pattern.find(token);
		if (at == std::string::npos)
			break;
		pattern.replace(at, token.size(), k.ok_pattern(pid));
	}
	pattern = std::regex_replace(pattern, std::regex(R"(\\\{pid\\\})"), pid);
	pattern = std::regex_replace(pattern, std::regex(R"(\\\[0-9\\\]\\\+)"), "[0-9]+");
	pattern = std::regex_replace(pattern, std::regex(R"(\\\{ids\\\})"), "[0-9]+(, [0-9]+)*");
	return std::regex_replace(pattern, std::regex(R"(\\\{some progress\\\})"),
	    some_progress(k));
}

TEST_P(HostilePlatformTest, NeverPassesAndEndsInTime)
{
	const hostile_case &c = GetParam().c;
	const check &k = *GetParam().of;
	child_spec job;
	switch (c.how) {
	case hostile_case::direct:
		break;
	case hostile_case::preload:
		job.env = { "LD_PRELOAD=" + c.with[0],
			"ASAN_OPTIONS=verify_asan_link_order=0" };
		job.env.insert(job.env.end(), c.with.begin() + 1, c.with.end());
		break;
	case hostile_case::seccomp:
		job.argv = { SECCOMP_LAUNCHER };
		// A sanitized build's leak checker finds the threads to stop
		// with gettid, which some of these filters deny.
		job.env = { "ASAN_OPTIONS=detect_leaks=0" };
		break;
	case hostile_case::strace:
		job.argv = { "strace", "-f", "-o", "/dev/null" };
		// The leak checker of a sanitized build cannot run under ptrace.
		job.env = { "ASAN_OPTIONS=detect_leaks=0" };
		break;
	}
	if (c.how == hostile_case::seccomp || c.how == hostile_case::strace)
		job.argv.insert(job.argv.end(), c.with.begin(), c.with.end());
	if (c.by_descriptor)
		job.argv.push_back(START_BY_FD);
	job.argv.push_back(program_path(k));
	job.argv.insert(job.argv.end(), c.args.begin(), c.args.end());
	if (c.without_proc)
		job.argv.insert(job.argv.begin(), HIDE_PROC);
	if (c.lying_proc)
		job.argv.insert(job.argv.begin(), { HIDE_PROC, "--lying" });
	job.file = job.argv[0];
	job.search_path = job.file.find('/') == std::string::npos;
	job.timeout_ms = 20000;

	long start = now_ms();
	child_result r = run_child(job);
	long took = now_ms() - start;
	ASSERT_EQ(r.exec_errno, 0) << "could not run: " << describe(r);
	if (c.how == hostile_case::strace && k.traces_child) {
		// strace -f traces the check's child before the check can: it
		// skips, whatever strace would have done to the exec (and
		// strace may add complaints of its own, as below).
		EXPECT_EQ(std::regex_replace(r.err, std::regex("(^|\n)strace: [^\n]*\n"), "$1"),
		    ptrace_skip_line(k, "Operation not permitted"));
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(describe(r), "exit 4");
		EXPECT_LE(took, c.max_ms) << "took longer than the bound";
		return;
	}

	// Under strace the check is the tracer's child, whose ID is not known
	// here; elsewhere it is the process started.
	// A check that traces its child reports that child's ID, not known
	// here either.
	std::string pid = c.how == hostile_case::strace || k.traces_child ? "[0-9]+" :
	    std::to_string(r.pid);
	// strace may add complaints of its own about the faults it injects.
	std::string err = r.err;
	// (Again until none is left: a match takes the line end before the
	// next complaint, which a second pass then finds at a line's start.)
	if (c.how == hostile_case::strace)
		for (std::string last; last != err;) {
			last = err;
			err = std::regex_replace(err, std::regex("(^|\n)strace: [^\n]*\n"), "$1");
		}
	EXPECT_TRUE(std::regex_match(err, std::regex(table_pattern(k, c.err, pid))))
	    << "expected stderr matching:\n" << c.err << "\nactual:\n" << r.err;
	EXPECT_TRUE(std::regex_match(r.out, std::regex(table_pattern(k, c.out, pid))))
	    << "expected stdout matching:\n" << c.out << "\nactual:\n" << r.out;
	EXPECT_EQ(describe(r), c.status);
	EXPECT_GE(took, c.min_ms) << "ended before a sleeper could have woken";
	EXPECT_LE(took, c.max_ms) << "took longer than the bound";
}
