// Started with no arguments, the program announces its two workers, then the
// image it re-executes gives exactly one verdict; when it cannot re-execute
// itself it reports the failed execv and exits 1, never 0.

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <filesystem>

#include "child.h"

namespace {

const char *const progress = "Creating thread 0\nCreating thread 1\n";

class LauncherTest : public ProgramTest {};

TEST_F(LauncherTest, BareStartGivesOneOkVerdictWithProgressOnPipe)
{
	child_spec job;
	job.file = program_path();
	job.argv = { job.file };

	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << job.file << ": " << describe(r);

	std::string id = std::to_string(r.pid);
	EXPECT_EQ(r.out, progress);
	EXPECT_EQ(r.err, "OK: Parent PID " + id + " == Parent PID " + id + "\n");
	EXPECT_EQ(describe(r), "exit 0");
}

// Linux 5.18 and later start a program given an empty vector with argv[0]
// set to "", which the launcher cannot re-execute; older kernels deliver an
// argument count of 0, which the verifier refuses.
bool kernel_fills_empty_argv()
{
	struct utsname u;
	int major = 0, minor = 0;
	if (uname(&u) != 0 || sscanf(u.release, "%d.%d", &major, &minor) != 2)
		return true;
	return major > 5 || (major == 5 && minor >= 18);
}

struct exec_failure_case {
	const char *name;
	enum { missing_path, bare_name_on_path, empty_argv } how;
};

// Failure messages name the case rather than dumping its bytes.
void PrintTo(const exec_failure_case &c, std::ostream *os)
{
	*os << c.name;
}


class LauncherExecFailureTest : public ProgramTest,
				public testing::WithParamInterface<exec_failure_case> {
protected:
	void SetUp() override
	{
		ProgramTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		ASSERT_FALSE(dir.empty()) << "could not make a temporary directory";
	}
	temp_dir tmp;
	const std::string &dir = tmp.path(); // an empty directory to start in
};

TEST_P(LauncherExecFailureTest, ReportsExecvAndFails)
{
	const exec_failure_case &c = GetParam();
	std::filesystem::path program = program_path();
	child_spec job;
	job.cwd = dir;
	std::string want_err = "execv\n: No such file or directory\n";
	std::string want_out = progress;

	switch (c.how) {
	case exec_failure_case::missing_path:
		job.file = program;
		job.argv = { dir + "/no-such-program" };
		break;
	case exec_failure_case::bare_name_on_path:
		// Found through PATH, but execv looks for it in the empty
		// working directory.
		job.file = program.filename();
		job.argv = { job.file };
		job.search_path = true;
		job.env = { "PATH=" + program.parent_path().string() };
		break;
	case exec_failure_case::empty_argv:
		job.file = program;
		job.argv = {};
		if (!kernel_fills_empty_argv()) {
			want_out = "";
			want_err = "exec-tid-check: no thread ID argument "
			    "(argument count 0): nothing to check\n";
		}
		break;
	}

	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << job.file << ": " << describe(r);
	EXPECT_EQ(r.out, want_out);
	EXPECT_EQ(r.err, want_err);
	EXPECT_EQ(describe(r), "exit 1");
}

const exec_failure_case exec_failure_cases[] = {
	{ "MissingArgv0", exec_failure_case::missing_path },
	{ "BareNameFoundThroughPath", exec_failure_case::bare_name_on_path },
	{ "EmptyArgumentVector", exec_failure_case::empty_argv },
};

INSTANTIATE_TEST_SUITE_P(Starts, LauncherExecFailureTest, testing::ValuesIn(exec_failure_cases),
    [](const testing::TestParamInfo<exec_failure_case> &info) { return info.param.name; });

} // namespace
