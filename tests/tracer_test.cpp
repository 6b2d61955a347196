// Under a tracer, which changes how the kernel reports an exec in a process
// with several threads, the check still keeps its thread ID and says OK, and
// the tracer, run as a harness should run it, hands a FAIL on as status 1.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "child.h"

namespace {

struct tracer_case {
	const char *name;
	const char *tool;
	std::vector<std::string> args; // the program's path follows
	const char *followed;          // what the tracer says on seeing the exec
};

void PrintTo(const tracer_case &c, std::ostream *os)
{
	*os << c.name;
}

class TracerTest : public testing::TestWithParam<tracer_case> {};

TEST_P(TracerTest, CheckStillPasses)
{
	const tracer_case &c = GetParam();
	if (!have_tool(c.tool))
		SKIP_OR_FAIL(std::string(c.tool) + " is not installed");
	child_spec job;
	job.file = c.tool;
	job.search_path = true;
	job.argv = c.args;
	job.argv.push_back(program_path());
	// The leak checker of a sanitized build cannot run under ptrace.
	job.env = { "ASAN_OPTIONS=detect_leaks=0" };
	job.timeout_ms = 60000;
	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << c.tool << ": " << describe(r);

	// A tracer may add warnings of its own; the verdicts are what count.
	std::istringstream err(r.err);
	std::vector<std::string> verdicts;
	for (std::string line; std::getline(err, line);)
		if (starts_with(line, "OK: ") || starts_with(line, "FAIL: "))
			verdicts.push_back(line);
	ASSERT_EQ(verdicts.size(), 1u) << "stderr:\n" << r.err;
	std::smatch m;
	static const std::regex ok(R"(^OK: Parent PID (\d+) == Parent PID (\d+)$)");
	ASSERT_TRUE(std::regex_match(verdicts[0], m, ok)) << verdicts[0];
	EXPECT_EQ(m[1], m[2]);
	EXPECT_NE(m[1].str(), std::to_string(r.pid)) << "the verdict came from the tracer's own process";
	EXPECT_NE(r.out.find("Creating thread 0\n"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("Creating thread 1\n"), std::string::npos) << r.out;
	EXPECT_EQ(describe(r), "exit 0") << "stderr:\n" << r.err;
	if (c.followed != nullptr) {
		EXPECT_NE(r.out.find(c.followed), std::string::npos)
		    << c.tool << " did not follow the exec:\n" << r.out;
	}
}

// 0 is never a thread ID, so the verifier says FAIL.
TEST_P(TracerTest, FailureIsHandedOn)
{
	const tracer_case &c = GetParam();
	if (!have_tool(c.tool))
		SKIP_OR_FAIL(std::string(c.tool) + " is not installed");
	child_spec job;
	job.file = c.tool;
	job.search_path = true;
	job.argv = c.args;
	job.argv.push_back(program_path());
	job.argv.push_back("0");
	job.env = { "ASAN_OPTIONS=detect_leaks=0" };
	job.timeout_ms = 60000;
	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << c.tool << ": " << describe(r);
	EXPECT_NE(r.err.find("FAIL: Parent PID 0 != Parent PID "), std::string::npos)
	    << "stderr:\n" << r.err;
	EXPECT_EQ(describe(r), "exit 1") << "stderr:\n" << r.err;
}

const tracer_case tracer_cases[] = {
	{ "Strace", "strace", { "strace", "-f", "-o", "/dev/null" }, nullptr },
	// gdb follows the exec in the same inferior and ends with the
	// program's own exit status.
	{ "Gdb", "gdb", { "gdb", "-nx", "-batch", "-ex", "set startup-with-shell off",
		"-ex", "run", "-ex", "quit $_exitcode", "--args" },
	  "is executing new program: " },
};

INSTANTIATE_TEST_SUITE_P(Tracers, TracerTest, testing::ValuesIn(tracer_cases),
    [](const testing::TestParamInfo<tracer_case> &info) { return info.param.name; });

} // namespace
