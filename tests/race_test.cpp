// Whatever races the platform sets up between the exec and the threads that
// must not outlive it, a check says one thing: a run ends with status 0 only
// with the progress lines and exactly one OK line naming its own process,
// and with any other line it never ends with status 0. The races are driven
// many times over: an exec that a tracer holds for about as long as a
// sleeper waits before it reports (so that the report and the exec's end
// cross), and a sleep that a sandbox denies (so that a sleeper is back while
// the launcher is still setting up). And the file the launcher re-executes
// is the one that is running, even when its path is renamed over while the
// exec is held.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "child.h"

namespace {

// stderr without strace's own complaints about the faults it injects.
std::string check_output(const child_result &r)
{
	return std::regex_replace(r.err, std::regex("(^|\n)strace: [^\n]*\n"), "$1");
}

struct race_case {
	const char *name;
	// The command before the program; {delay} stands for a delay in
	// microseconds that steps through delays from first_us by step_us.
	std::vector<std::string> before;
	int runs;
	int at_once;
	long first_us, step_us;
};

class RaceTest : public testing::TestWithParam<check_row<race_case>> {
protected:
	void SetUp() override
	{
		const race_case &c = GetParam().c;
		if (c.before[0] == "strace" && !have_tool("strace"))
			SKIP_OR_FAIL("strace is not installed: cannot hold the exec");
	}
};

TEST_P(RaceTest, NoRunPassesWithAnyOtherLine)
{
	const race_case &c = GetParam().c;
	const check &k = *GetParam().of;
	std::atomic<int> next{ 0 };
	std::mutex lock;
	std::map<std::string, int> outcomes; // how runs ended, for the record
	std::vector<std::string> bad;

	auto worker = [&] {
		for (int i; (i = next.fetch_add(1)) < c.runs;) {
			child_spec job;
			std::string delay = std::to_string(c.first_us + c.step_us * (i % 16));
			for (const std::string &arg : c.before)
				job.argv.push_back(std::regex_replace(arg, std::regex(R"(\{delay\})"), delay));
			job.argv.push_back(program_path(k));
			job.file = job.argv[0];
			job.search_path = job.file.find('/') == std::string::npos;
			job.env = { "ASAN_OPTIONS=detect_leaks=0" };
			job.timeout_ms = 30000;
			child_result r = run_child(job);
			std::string err = check_output(r);
			bool passed = describe(r) == "exit 0";
			std::string pid = !err.empty() && err.back() == '\n' &&
			    err.find('\n') == err.size() - 1
			    ? ok_verdict_pid(k, err.substr(0, err.size() - 1)) : "";
			// Under strace the check is the tracer's child, whose ID
			// is not known here.
			bool one_ok_line = !pid.empty() &&
			    (c.before[0] == "strace" || pid == std::to_string(r.pid));
			std::lock_guard<std::mutex> hold(lock);
			outcomes[describe(r) + (one_ok_line ? ", one OK line" : ", other lines")]++;
			if (r.exec_errno != 0 || r.timed_out || (passed && (!one_ok_line || r.out != k.progress)))
				bad.push_back("run " + std::to_string(i) + " (delay " + delay + " us): " +
				    describe(r) + "\nstdout:\n" + r.out + "stderr:\n" + r.err);
		}
	};
	std::vector<std::thread> runners;
	for (int i = 0; i < c.at_once; i++)
		runners.emplace_back(worker);
	for (std::thread &t : runners)
		t.join();

	std::string record;
	for (const auto &[how, count] : outcomes)
		record += "  " + std::to_string(count) + " x " + how + "\n";
	printf("%s", record.c_str());
	EXPECT_TRUE(bad.empty()) << bad.size() << " runs went wrong; the first:\n"
	    << (bad.empty() ? "" : bad[0]) << "\nall runs:\n" << record;
}

// strace holds each thread's first exec: around six seconds, a sleeper's
// five-second sleep and its second of grace, the report and the exec's end
// cross. Holding every exit_group too keeps a sleeper that has reported
// alive until the held exec completes, which it then survives to run the
// new image: the widest form of the race. Each run mostly waits, so many
// run at once.
const race_case race_cases[] = {
	{ "ExecHeldAsLongAsTheGrace",
	  { "strace", "-f", "-o", "/dev/null", "-e",
	    "inject=execve,execveat:delay_enter={delay}:when=1" },
	  96, 48, 5960000, 5000 },
	{ "ExecCompletesAfterTheReport",
	  { "strace", "-f", "-o", "/dev/null", "-e",
	    "inject=execve,execveat:delay_enter={delay}:when=1",
	    "-e", "inject=exit_group:delay_enter=1000000" },
	  32, 32, 6050000, 25000 },
	{ "SleepDenied", { SECCOMP_LAUNCHER, "errno", "pselect6" }, 400, 16, 0, 0 },
};

INSTANTIATE_TEST_SUITE_P(Races, RaceTest, testing::ValuesIn(for_every_check(race_cases)),
    row_name<race_case>);

// A platform that runs both racing execs' images, the second in a process
// of its own made with clone(CLONE_PARENT), no child of the first, at once
// or later (tests/fixtures/race_exec.c), under the runner. The runner ends a
// run's process group once its main process has ended, and may end the
// second image before it reports: the first image's own FAIL, said before
// it ends, must be what decides the run.
struct late_image_case {
	const char *name;
	const char *delay_ms;
};

class SecondImageUnderRunnerTest : public testing::TestWithParam<late_image_case> {
protected:
	void SetUp() override
	{
		if (!is_dynamic_program(RUNNER))
			SKIP_OR_FAIL(std::string(RUNNER) +
			    " is not dynamically linked: LD_PRELOAD cannot reach it");
	}
};

TEST_P(SecondImageUnderRunnerTest, BreaksTheRun)
{
	const check &k = check_named("exec-race-check");
	child_spec job;
	job.file = RUNNER;
	job.argv = { RUNNER, "exec-race-check" };
	job.env = { std::string("LD_PRELOAD=") + RACE_EXEC_LIB, "RACE_EXEC=sibling",
		std::string("RACE_EXEC_DELAY_MS=") + GetParam().delay_ms,
		"ASAN_OPTIONS=verify_asan_link_order=0", "EXEC_CHECKS_TIMEOUT_MUL=",
		"LTP_TIMEOUT_MUL=" };
	job.timeout_ms = 20000;
	child_result r = run_child(job);

	// The second image's FAIL, which the first waits to see end, and then
	// the first's, both before the run's main process ends.
	const std::string second =
	    "FAIL: of two execs at once, thread [0-9]+'s runs as thread [0-9]+ of process "
	    "[0-9]+, not as Parent PID [0-9]+";
	const std::string first =
	    "FAIL: of two execs at once, thread [0-9]+'s runs as Parent PID [0-9]+ beside "
	    "another image of its run \\(2 started in all\\), not alone";
	std::string expected = "KTAP version 1\n1\\.\\.1\n# Linux [^\n]*\n"
	    "# broke: " + second + "\n";
	std::istringstream progress(k.progress);
	for (std::string line; std::getline(progress, line);)
		expected += "# " + line + "\n";
	expected += "# " + second + "\n# " + first + "\nnot ok 1 exec-race-check\n"
	    "# Totals: pass:0 fail:1 xfail:0 xpass:0 skip:0 error:0\n";
	EXPECT_TRUE(std::regex_match(r.out, std::regex(expected)))
	    << "expected stdout matching:\n" << expected << "\nactual:\n" << r.out;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(describe(r), "exit 1");
}

const late_image_case late_image_cases[] = {
	{ "AtOnce", "0" },
	{ "FiftyMillisecondsLater", "50" },
};

INSTANTIATE_TEST_SUITE_P(Races, SecondImageUnderRunnerTest, testing::ValuesIn(late_image_cases),
    [](const testing::TestParamInfo<late_image_case> &info) { return std::string(info.param.name); });

// The verifier started with a variable that names no pipe, or the
// descriptors of something else (here its standard input and error, where a
// mark would be written into its own report), has no pipe to look for a
// second image by: it says so, and does not pass.
struct image_variable_case {
	const char *name;
	const char *value;
	const char *err; // after "exec-race-check: "
};

class ImageVariableTest : public testing::TestWithParam<image_variable_case> {};

TEST_P(ImageVariableTest, RefusesWithoutThePipe)
{
	const image_variable_case &c = GetParam();
	child_spec job;
	job.file = program_path(check_named("exec-race-check"));
	job.argv = { job.file, "{pid}", "1", "2" };
	job.env = { std::string("EXEC_RACE_CHECK_IMAGES=") + c.value };
	child_result r = run_child(job);
	EXPECT_EQ(r.err, std::string("exec-race-check: ") + c.err + "\n");
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(describe(r), "exit 1");
}

const image_variable_case image_variable_cases[] = {
	{ "NoNumbers", "junk", "EXEC_RACE_CHECK_IMAGES=\"junk\" names no pipe: nothing was checked" },
	{ "OneNumber", "5", "EXEC_RACE_CHECK_IMAGES=\"5\" names no pipe: nothing was checked" },
	{ "TrailingText", "5 6x", "EXEC_RACE_CHECK_IMAGES=\"5 6x\" names no pipe: nothing was checked" },
	{ "Negative", "-1 6", "EXEC_RACE_CHECK_IMAGES=\"-1 6\" names no pipe: nothing was checked" },
	{ "ClosedDescriptors", "1000 1001",
	  "descriptors 1000 and 1001, the pipe that EXEC_RACE_CHECK_IMAGES names, are not the two "
	  "ends of one pipe: the exec did not keep them: nothing was checked" },
	{ "StandardStreams", "0 2",
	  "descriptors 0 and 2, the pipe that EXEC_RACE_CHECK_IMAGES names, are not the two "
	  "ends of one pipe: the exec did not keep them: nothing was checked" },
	{ "OneEndTwice", "2 2",
	  "descriptors 2 and 2, the pipe that EXEC_RACE_CHECK_IMAGES names, are not the two "
	  "ends of one pipe: the exec did not keep them: nothing was checked" },
};

INSTANTIATE_TEST_SUITE_P(Verifier, ImageVariableTest, testing::ValuesIn(image_variable_cases),
    [](const testing::TestParamInfo<image_variable_case> &info) { return std::string(info.param.name); });

// Whether a thread of the process in dir (/proc/PID) runs the file at
// path. The process's own exe link is unreadable once its main thread has
// exited (exec-zombie-leader-check's main thread does so at once); its
// other threads' links still name the file.
bool process_runs(const std::filesystem::path &dir, const std::string &path)
{
	std::error_code error;
	if (std::filesystem::read_symlink(dir / "exe", error) == path)
		return true;
	for (const auto &task : std::filesystem::directory_iterator(dir / "task", error)) {
		std::error_code gone;
		if (std::filesystem::read_symlink(task.path() / "exe", gone) == path)
			return true;
	}
	return false;
}

// Waits (up to limit_ms) until some process runs the file at path, as
// /proc names it: the moment the program has started, however long a
// loaded machine takes to get there.
bool wait_until_running(const std::string &path, int limit_ms)
{
	for (int waited = 0; waited < limit_ms; waited += 10) {
		std::error_code error;
		for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
			std::string name = entry.path().filename();
			if (name.find_first_not_of("0123456789") != std::string::npos)
				continue;
			if (process_runs(entry.path(), path))
				return true;
		}
		struct timespec tick = { 0, 10000000 };
		nanosleep(&tick, nullptr);
	}
	return false;
}

class FileSwapTest : public testing::TestWithParam<const check *> {
protected:
	void SetUp() override
	{
		if (!have_tool("strace"))
			SKIP_OR_FAIL("strace is not installed: cannot hold the exec");
		ASSERT_FALSE(tmp.path().empty()) << "could not make a temporary directory";
	}
	temp_dir tmp;
};

// The program's path is renamed over by another program, which would pass
// with status 0, while strace holds the re-exec: the exec must still run
// the file that was running.
TEST_P(FileSwapTest, ReExecRunsTheRunningFileAfterItsPathIsReplaced)
{
	std::string path = tmp.path() + "/check";
	std::string decoy = tmp.path() + "/decoy";
	const check &k = *GetParam();
	std::filesystem::copy_file(program_path(k), path);
	ASSERT_EQ(chmod(path.c_str(), 0755), 0);
	std::ofstream(decoy) << "#!/bin/sh\necho decoy ran >&2\nexit 0\n";
	ASSERT_EQ(chmod(decoy.c_str(), 0755), 0);

	child_spec job;
	job.file = "strace";
	job.search_path = true;
	job.argv = { "strace", "-f", "-o", "/dev/null", "-e",
		"inject=execve,execveat:delay_enter=1500000:when=1", path };
	job.env = { "ASAN_OPTIONS=detect_leaks=0" };
	std::atomic<bool> started{ false };
	std::thread swap([&] {
		// Once the program runs, and a little later, when its launcher
		// is held in its exec; on a loaded machine strace itself may
		// take longer than that to start it, and a swap before the
		// start would run the decoy in its place, which proves nothing.
		started = wait_until_running(path, 10000);
		struct timespec wait = { 0, 300000000 };
		nanosleep(&wait, nullptr);
		rename(decoy.c_str(), path.c_str());
	});
	child_result r = run_child(job);
	swap.join();
	ASSERT_FALSE(std::filesystem::exists(decoy)) << "the path was never replaced";

	if (k.traces_child) {
		// strace -f holds the check's child already: it skips, and the
		// swap meets no exec.
		EXPECT_EQ(without_strace_lines(r.err), ptrace_skip_line(k, "Operation not permitted"));
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(describe(r), "exit 4");
		return;
	}
	ASSERT_TRUE(started) << "the program was never seen running: " << describe(r);
	std::string err = check_output(r);
	EXPECT_EQ(describe(r), "exit 0");
	EXPECT_EQ(r.out, k.progress);
	ASSERT_FALSE(err.empty());
	EXPECT_NE(ok_verdict_pid(k, err.substr(0, err.size() - 1)), "")
	    << "expected one OK line, got:\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(Checks, FileSwapTest, testing::ValuesIn(every_check()),
    check_test_name);

} // namespace
