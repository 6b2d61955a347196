// SPDX-License-Identifier: MIT
//
// The parent of exec-zombie-leader-check sees one exit status, the new
// image's: the main thread that ended before the exec is not reported on
// its own (a kernel that did would hand a harness a status for a process
// that is still running), and the process is not left for the parent as a
// zombie with no status to collect. waitpid returns the child once, with
// status 0, and then ECHILD.

#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "checks.h"
#include "child.h"

namespace {

TEST(ExitStatusTest, ParentSeesOnlyTheNewImagesStatus)
{
	const std::string program = program_path(check_named("exec-zombie-leader-check"));
	pid_t child = fork();
	ASSERT_GE(child, 0) << strerror(errno);
	if (child == 0) {
		int null = open("/dev/null", O_WRONLY);
		if (null >= 0) {
			dup2(null, 1);
			dup2(null, 2);
		}
		execl(program.c_str(), program.c_str(), (char *)nullptr);
		_exit(127);
	}

	int status = -1;
	pid_t got;
	do
		got = waitpid(-1, &status, 0);
	while (got < 0 && errno == EINTR);
	ASSERT_EQ(got, child) << strerror(errno);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

	errno = 0;
	got = waitpid(-1, &status, WNOHANG);
	EXPECT_EQ(got, -1) << "a second status, " << status << ", from " << got;
	EXPECT_EQ(errno, ECHILD);
}

} // namespace
