// Both images of a full check run clean under valgrind's memcheck: no
// invalid access and no use of uninitialised memory in launcher or verifier.

#include <gtest/gtest.h>

#include "child.h"

namespace {

// valgrind cannot run a sanitized program: not a build this applies to.
#ifndef EXEC_TID_CHECK_SANITIZED
TEST(MemcheckTest, FullCheckHasNoErrorsInEitherImage)
{
	if (!have_tool("valgrind"))
		SKIP_OR_FAIL("valgrind is not installed: cannot run memcheck");

	// Quiet, memcheck writes to stderr only for an error, and reports each
	// when it happens: an error in the launcher's image shows here even
	// though that image ends in exec rather than with an error summary.
	child_spec job;
	job.file = "valgrind";
	job.search_path = true;
	job.argv = { "valgrind", "--tool=memcheck", "-q", "--trace-children=yes",
		"--error-exitcode=99", program_path() };
	job.timeout_ms = 60000;
	child_result r = run_child(job);

	std::string id = std::to_string(r.pid);
	EXPECT_EQ(r.err, "OK: Parent PID " + id + " == Parent PID " + id + "\n");
	EXPECT_EQ(describe(r), "exit 0");
	EXPECT_EQ(r.out, "Creating thread 0\nCreating thread 1\n");
}
#endif

} // namespace
