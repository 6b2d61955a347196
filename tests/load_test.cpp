// Under load, every one of many concurrent checks (of either program) passes
// with both progress lines and exactly one OK verdict naming its own
// process: nothing is lost, doubled or crossed between runs. Natively that is
// 2000 checks, 16 at a time; in a sanitized build, where a check costs about
// ten times as much, 400, 8 at a time; under qemu-user, where a check costs
// two emulator starts and each of eight checks runs on nine processors, 200,
// 8 at a time.

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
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
	int budget_seconds;  // on a machine with the cores to spare
	int spawns_per_check; // a check's cost in starts of a program that does nothing
};

// The budget holds on a machine that other work shares (two cores and
// another build on them, a load average of 100): the row's own budget, or,
// where the machine is slower than that now, three times what the checks
// would take at the pace at which it starts and reaps a program that does
// nothing (a tenth as many times, or at least eight rounds, at_once at a
// time), measured just before.
// A check that is slow of itself is not made any faster by the measure,
// which runs no check.
double spawn_seconds(int count, int at_once)
{
	std::atomic<int> next{ 0 }, failed{ 0 };
	struct timespec start, end;
	clock_gettime(CLOCK_MONOTONIC, &start);
	std::vector<std::thread> runners;
	for (int i = 0; i < at_once; i++)
		runners.emplace_back([&] {
			child_spec job;
			job.file = "/bin/true";
			job.argv = { "true" };
			while (next.fetch_add(1) < count)
				if (describe(run_child(job)) != "exit 0")
					failed++;
		});
	for (std::thread &t : runners)
		t.join();
	clock_gettime(CLOCK_MONOTONIC, &end);
	EXPECT_EQ(failed.load(), 0) << "/bin/true did not exit 0";
	return static_cast<double>(end.tv_sec - start.tv_sec) +
	    static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
}

class LoadTest : public ProgramTest<check_row<load_case>> {};

TEST_P(LoadTest, AllPass)
{
	const int total_checks = GetParam().c.total_checks;
	const int at_once = GetParam().c.at_once;
	const std::string program = this->program();
	const check &k = chk();
	if ((k.traces_child || k.uses_robust_futexes) && under_qemu_user()) {
		// qemu-user lacks ptrace and robust futexes: one run shows the
		// skip that every run would be.
		child_spec once;
		once.file = program;
		once.argv = { program };
		EXPECT_TRUE(expect_ptrace_skip_under_qemu(k, run_child(once)));
		return;
	}
	const int reference = std::max(8 * at_once, total_checks / 10);
	const double pace = spawn_seconds(reference, at_once);
	const double paced = 3.0 * GetParam().c.spawns_per_check * pace * total_checks / reference;
	const int budget_seconds = std::max(GetParam().c.budget_seconds, static_cast<int>(paced + 1));
	printf("%d starts of /bin/true, %d at once, in %.2f s: a budget of %d s\n", reference,
	    at_once, pace, budget_seconds);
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

	const std::string want_out = launcher_stdout(k);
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
			    r.out == want_out &&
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
	// A check costs up to 5 starts of /bin/true natively (exec-failed-check,
	// measured with a build on the same core), ten times as much sanitized,
	// and up to 20 under qemu-user.
	{ "TwoThousandChecksSixteenAtATime", 2000, 16, 60, 5 },
	{ "FourHundredChecksEightAtATime", 400, 8, 120, 50 },
	{ "TwoHundredChecksEightAtATime", 200, 8, 120, 20 },
};

INSTANTIATE_TEST_SUITE_P(Loads, LoadTest, testing::ValuesIn(for_every_check(load_cases)),
    row_name<load_case>);

} // namespace
