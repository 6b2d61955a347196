// An argument count of 0 is refused by each check's verifier with a report
// and status 1; the verifier never reads past the end of its argument vector.

#include <gtest/gtest.h>

#include <regex>

#include "checks.h"

// Each check's verifier, from its core library. Both headers are named
// verifier.h, so the entries are declared here.
[[noreturn]] void run_verifier(int argc, char *argv[]);
[[noreturn]] void run_nonleader_verifier(int argc, char *argv[]);
[[noreturn]] void run_zombie_leader_verifier(int argc, char *argv[]);
[[noreturn]] void run_failed_verifier(int argc, char *argv[]);
[[noreturn]] void run_race_verifier(int argc, char *argv[]);
[[noreturn]] void run_signals_verifier(int argc, char *argv[]);
// exec-ptrace-check's verifier is the companion's, behind its own guard.
[[noreturn]] void exec_ptrace_check_main(int argc, char *argv[]);
[[noreturn]] void run_blocked_verifier(int argc, char *argv[]);

namespace {

const struct {
	const char *check;
	void (*verifier)(int argc, char *argv[]);
} verifiers[] = {
	{ "exec-tid-check", run_verifier },
	{ "exec-nonleader-check", run_nonleader_verifier },
	{ "exec-zombie-leader-check", run_zombie_leader_verifier },
	{ "exec-failed-check", run_failed_verifier },
	{ "exec-race-check", run_race_verifier },
	{ "exec-signals-check", run_signals_verifier },
	{ "exec-ptrace-check", exec_ptrace_check_main },
	{ "exec-blocked-check", run_blocked_verifier },
};

class VerifierDeathTest : public testing::TestWithParam<const check *> {};

// The kernel no longer starts a program with an empty vector, so the guard
// for it is driven in-process.
TEST_P(VerifierDeathTest, ArgumentCountZeroReportsAndFails)
{
	const check &k = *GetParam();
	void (*verifier)(int, char *[]) = nullptr;
	for (const auto &v : verifiers)
		if (std::string(k.name) == v.check)
			verifier = v.verifier;
	ASSERT_NE(verifier, nullptr) << "no verifier for " << k.name;
	// The report, as a pattern matching exactly it.
	static const std::regex special(R"([.^$|()\\[\]{}*+?])");
	std::string report = std::regex_replace(std::string(k.no_arguments), special, R"(\$&)");
	char *argv[] = { nullptr };
	EXPECT_EXIT(verifier(0, argv), testing::ExitedWithCode(1), "^" + report + "$");
}

INSTANTIATE_TEST_SUITE_P(Checks, VerifierDeathTest, testing::ValuesIn(every_check()),
    check_test_name);

} // namespace
