// Under qemu-user both images of the check run in the emulator: the one
// started and the one the launcher re-executes. An emulator that is handed
// only the first (qemu-x86_64-static started by hand, with no binfmt_misc
// registration) would let the re-exec run on the real processor and its
// verdict would say nothing about the emulator's exec path.
//
// qemu-user logs each system call of the program it runs on stderr when
// QEMU_STRACE is set, prefixed with the process ID, and passes the variable
// on to the program, so the emulator that runs the re-executed image logs
// too. The verifier writes its verdict with one call, write(2, ...) with
// glibc and writev(2, ...) with musl, so the logged write after the logged
// execve shows that the second image ran in the emulator. Run only on the emulated rows of the matrix.

#include <gtest/gtest.h>

#include "child.h"
#include "qemu_log.h"

#include <regex>

namespace {

class EmulationTest : public ProgramTest<const check *> {};

TEST_P(EmulationTest, BothImagesRunInTheEmulator)
{
	child_spec job;
	job.file = program();
	job.argv = { job.file };
	job.env = { "QEMU_STRACE=1" };
	job.timeout_ms = 60000;
	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << job.file << ": " << describe(r);

	std::string id = std::to_string(r.pid);
	// A finding: qemu-user has no ptrace for its guest.
	if (expect_ptrace_skip_under_qemu(chk(), r, true))
		return;
	EXPECT_EQ(describe(r), "exit 0") << "stderr:\n" << r.err;
	EXPECT_EQ(r.out, chk().progress + without_execveat_notes(chk()));
	EXPECT_TRUE(std::regex_search(r.err, std::regex(chk().ok_pattern(id) + "\n")))
	    << "no OK line naming " << id << ":\n" << r.err;
	size_t exec = find_logged_exec(r.err, id);
	ASSERT_NE(exec, std::string::npos)
	    << "the launcher did not run in the emulator (no exec logged):\n" << r.err;
	EXPECT_NE(find_logged_error_write(r.err, id, exec), std::string::npos)
	    << "the re-executed image did not run in the emulator "
	       "(no write of the verdict logged after the exec):\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(Checks, EmulationTest, testing::ValuesIn(every_check()),
    check_test_name);

} // namespace
