// An argument count of 0 is refused with a report and status 1; the verifier
// never reads past the end of its argument vector.

#include <gtest/gtest.h>

#include "verifier.h"

namespace {

// The kernel no longer starts a program with an empty vector, so the guard
// for it is driven in-process.
TEST(VerifierDeathTest, ArgumentCountZeroReportsAndFails)
{
	char *argv[] = { nullptr };
	EXPECT_EXIT(run_verifier(0, argv), testing::ExitedWithCode(1),
	    "^exec-tid-check: no thread ID argument \\(argument count 0\\): "
	    "nothing to check\n$");
}

} // namespace
