// An argument count of 0 is refused by exec-nonleader-check's verifier with
// a report and status 1; it never reads past the end of its arguments.

#include <gtest/gtest.h>

#include "verifier.h"

namespace {

// The kernel no longer starts a program with an empty vector, so the guard
// for it is driven in-process.
TEST(NonleaderVerifierDeathTest, ArgumentCountZeroReportsAndFails)
{
	char *argv[] = { nullptr };
	EXPECT_EXIT(run_nonleader_verifier(0, argv), testing::ExitedWithCode(1),
	    "^exec-nonleader-check: expected no arguments or two thread IDs "
	    "\\(argument count 0\\): nothing to check\n$");
}

} // namespace
