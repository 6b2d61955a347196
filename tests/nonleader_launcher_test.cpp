// Started with no arguments, exec-nonleader-check announces its two workers,
// and the image that worker 1 re-executes gives exactly one OK verdict: it
// runs as the main thread, with the process ID, and names worker 1's former
// ID, which is not the process ID. It re-executes the file that is running,
// however it was started.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "child.h"

namespace {

const char *const progress = "Creating thread 0\nCreating thread 1\n";

// Checks that err is exactly the OK line for process pid, naming a former
// thread ID that is another thread's.
void expect_ok_line(const std::string &err, pid_t pid)
{
	static const std::regex ok(R"(^OK: exec from thread (\d+) runs as Parent PID (\d+)\n$)");
	std::smatch m;
	ASSERT_TRUE(std::regex_match(err, m, ok)) << "stderr: " << err;
	EXPECT_EQ(m[2].str(), std::to_string(pid)) << "the main thread's ID is the process ID";
	EXPECT_NE(m[1].str(), std::to_string(pid)) << "worker 1 had an ID of its own";
	EXPECT_GT(std::stol(m[1].str()), 0) << "worker 1's ID is a thread's";
}

bool kernel_fills_empty_argv()
{
	struct utsname u;
	int major = 0, minor = 0;
	if (uname(&u) != 0 || sscanf(u.release, "%d.%d", &major, &minor) != 2)
		return true;
	return major > 5 || (major == 5 && minor >= 18);
}

struct start_case {
	const char *name;
	enum {
		plain,
		missing_argv0,
		other_program_argv0,
		bare_name_beside_decoy,
		empty_argv,
	} how;
};

void PrintTo(const start_case &c, std::ostream *os)
{
	*os << c.name;
}

class NonleaderLauncherTest : public ProgramTest,
			      public testing::WithParamInterface<start_case> {
protected:
	void SetUp() override
	{
		ProgramTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		ASSERT_FALSE(dir.empty()) << "could not make a temporary directory";
	}
	temp_dir tmp;
	const std::string &dir = tmp.path();
};

// stdout is a pipe in every case, so each progress line must have been
// written before the exec.
TEST_P(NonleaderLauncherTest, GivesOneOkVerdictWithProgressOnPipe)
{
	const start_case &c = GetParam();
	std::filesystem::path program = program_path();
	child_spec job;
	job.cwd = dir;
	job.file = program;
	job.argv = { job.file };
	bool refused = false;

	switch (c.how) {
	case start_case::plain:
		break;
	case start_case::missing_argv0:
		job.argv = { dir + "/no-such-program" };
		break;
	case start_case::other_program_argv0:
		job.argv = { "/bin/true" };
		break;
	case start_case::bare_name_beside_decoy: {
		// A same-named program in the starting directory must never
		// run in its place: its status 0 would read as a pass.
		std::string decoy = dir + "/" + program.filename().string();
		std::ofstream(decoy) << "#!/bin/sh\necho decoy ran >&2\nexit 0\n";
		ASSERT_EQ(chmod(decoy.c_str(), 0755), 0);
		job.file = program.filename();
		job.argv = { job.file };
		job.search_path = true;
		job.env = { "PATH=" + program.parent_path().string() };
		break;
	}
	case start_case::empty_argv:
		job.argv = {};
		refused = !kernel_fills_empty_argv();
		break;
	}

	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << job.file << ": " << describe(r);
	if (refused) {
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, "exec-nonleader-check: expected no arguments or two "
		    "thread IDs (argument count 0): nothing to check\n");
		EXPECT_EQ(describe(r), "exit 1");
		return;
	}
	EXPECT_EQ(r.out, progress);
	expect_ok_line(r.err, r.pid);
	EXPECT_EQ(describe(r), "exit 0");
}

const start_case start_cases[] = {
	{ "BareStart", start_case::plain },
	{ "MissingArgv0", start_case::missing_argv0 },
	{ "Argv0NamesAnotherProgram", start_case::other_program_argv0 },
	{ "BareNameBesideSameNamedProgram", start_case::bare_name_beside_decoy },
	{ "EmptyArgumentVector", start_case::empty_argv },
};

INSTANTIATE_TEST_SUITE_P(Starts, NonleaderLauncherTest, testing::ValuesIn(start_cases),
    [](const testing::TestParamInfo<start_case> &info) { return info.param.name; });

} // namespace
