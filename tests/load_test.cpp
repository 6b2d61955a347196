// Under load, every one of many concurrent checks (of either program) passes
// with both progress lines and exactly one OK verdict naming its own
// process: nothing is lost, doubled or crossed between runs. Natively that is
// 2000 checks, 16 at a time; in a sanitized build, where a check costs about
// ten times as much, 400, 8 at a time; under qemu-user, where a check costs
// two emulator starts and each of eight checks runs on nine processors, 200,
// 8 at a time.

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>

#include "child.h"

namespace {

struct load_case {
	const char *name;
	int total_checks;
	int at_once;
	int budget_seconds;
};

class LoadTest : public ProgramTest<check_row<load_case>> {};

TEST_P(LoadTest, AllPass)
{
	const int total_checks = GetParam().c.total_checks;
	const int at_once = GetParam().c.at_once;
	const int budget_seconds = GetParam().c.budget_seconds;
	const std::string program = this->program();
	const check &k = chk();
	if (k.traces_child && under_qemu_user()) {
		// qemu-user lacks ptrace: one run shows the skip that every
		// run would be.
		child_spec once;
		once.file = program;
		once.argv = { program };
		EXPECT_TRUE(expect_ptrace_skip_under_qemu(k, run_child(once)));
		return;
	}
	std::atomic<int> next{ 0 }, passed{ 0 };
	std::atomic<bool> out_of_time{ false };
	std::mutex report_lock;
	std::string first_failure;
	struct timespec start;
	clock_gettime(CLOCK_MONOTONIC, &start);

	auto elapsed = [&start] {
		struct timespec now;
		clock_gettime(CLOCK_MONOTONIC, &now);
		return static_cast<double>(now.tv_sec - start.tv_sec) +
		    static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
	};

	auto worker = [&] {
		child_spec job;
		job.file = program;
		job.argv = { program };
		while (next.fetch_add(1) < total_checks) {
			if (elapsed() > budget_seconds) {
				out_of_time = true;
				return;
			}
			child_result r = run_child(job);
			std::string id = std::to_string(r.pid);
			if (describe(r) == "exit 0" &&
			    r.out == k.progress &&
			    std::regex_match(r.err, std::regex(k.ok_pattern(id) + "\n"))) {
				passed++;
				continue;
			}
			std::lock_guard<std::mutex> hold(report_lock);
			if (first_failure.empty())
				first_failure = "pid " + id + ": " + describe(r) +
				    "\nstdout: " + r.out + "\nstderr: " + r.err;
		}
	};

	std::vector<std::thread> runners;
	for (int i = 0; i < at_once; i++)
		runners.emplace_back(worker);
	for (std::thread &t : runners)
		t.join();

	double seconds = elapsed();
	RecordProperty("seconds", std::to_string(seconds));
	printf("%d checks, %d at once, in %.2f s\n", total_checks, at_once, seconds);
	EXPECT_FALSE(out_of_time) << "not done within " << budget_seconds << " s";
	EXPECT_EQ(passed.load(), total_checks) << "first failure: " << first_failure;
}

const load_case load_cases[] = {
	{ "TwoThousandChecksSixteenAtATime", 2000, 16, 60 },
	{ "FourHundredChecksEightAtATime", 400, 8, 120 },
	{ "TwoHundredChecksEightAtATime", 200, 8, 120 },
};

INSTANTIATE_TEST_SUITE_P(Loads, LoadTest, testing::ValuesIn(for_every_check(load_cases)),
    row_name<load_case>);

} // namespace
