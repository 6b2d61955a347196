// An argument count of 0 is refused by each check with a report
// and status 1; the verifier never reads past the end of its argument vector.

#include <gtest/gtest.h>

#include <regex>

#include "checks.h"

#include "common/check.h"

namespace {

class VerifierDeathTest : public testing::TestWithParam<const check *> {};

// The kernel no longer starts a program with an empty vector, so the guard
// for it is driven in-process.
TEST_P(VerifierDeathTest, ArgumentCountZeroReportsAndFails)
{
	const check &k = *GetParam();
	const check_declaration *declared = find_check(k.name);
	ASSERT_NE(declared, nullptr) << "no declaration of " << k.name;
	// The report, as a pattern matching exactly it.
	static const std::regex special(R"([.^$|()\\[\]{}*+?])");
	std::string report = std::regex_replace(std::string(k.no_arguments), special, R"(\$&)");
	char *argv[] = { nullptr };
	EXPECT_EXIT(run_check(declared, 0, argv), testing::ExitedWithCode(1), "^" + report + "$");
}

INSTANTIATE_TEST_SUITE_P(Checks, VerifierDeathTest, testing::ValuesIn(every_check()),
    check_test_name);

} // namespace
