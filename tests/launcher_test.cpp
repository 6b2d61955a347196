// Started with no arguments, a check announces its two workers, then the
// image it re-executes gives exactly one OK verdict naming its own process.
// It re-executes the file that is running, however it was started: by a
// bare name found through PATH, with an argv[0] that names another program,
// a missing or a non-executable file, or with an empty argument vector.
// stdout is a pipe in every case, so each progress line must have been
// written before the exec.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <filesystem>
#include <fstream>

#include "child.h"

namespace {

// Linux 5.18 and later start a program given an empty vector with argv[0]
// set to ""; older kernels deliver an argument count of 0, which the
// verifier refuses.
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
		not_executable_argv0,
		other_program_argv0,
		bare_name_on_path,
		bare_name_beside_decoy,
		empty_argv,
	} how;
};

class LauncherStartTest : public ProgramTest<check_row<start_case>> {
protected:
	void SetUp() override
	{
		ProgramTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		ASSERT_FALSE(dir.empty()) << "could not make a temporary directory";
	}
	temp_dir tmp;
	const std::string &dir = tmp.path(); // the directory to start in
};

TEST_P(LauncherStartTest, ReExecutesTheRunningFile)
{
	const start_case &c = GetParam().c;
	std::filesystem::path program = this->program();
	child_spec job;
	job.cwd = dir;
	job.file = program;
	job.argv = { job.file };
	std::string want_out = launcher_stdout(chk());
	bool want_ok = true;

	switch (c.how) {
	case start_case::plain:
		break;
	case start_case::missing_argv0:
		job.argv = { dir + "/no-such-program" };
		break;
	case start_case::not_executable_argv0: {
		std::string plain = dir + "/not-executable";
		std::ofstream(plain) << "not a program\n";
		ASSERT_EQ(chmod(plain.c_str(), 0644), 0);
		job.argv = { plain };
		break;
	}
	case start_case::other_program_argv0:
		// As `exec -a /bin/true` would start it.
		job.argv = { "/bin/true" };
		break;
	case start_case::bare_name_beside_decoy: {
		// Started from a directory that holds another program of the
		// same name, which must never run in its place: its status 0
		// would read as a pass.
		std::string decoy = dir + "/" + program.filename().string();
		std::ofstream(decoy) << "#!/bin/sh\necho decoy ran >&2\nexit 0\n";
		ASSERT_EQ(chmod(decoy.c_str(), 0755), 0);
	}
		[[fallthrough]];
	case start_case::bare_name_on_path:
		job.file = program.filename();
		job.argv = { job.file };
		job.search_path = true;
		job.env = { "PATH=" + program.parent_path().string() };
		break;
	case start_case::empty_argv:
		job.argv = {};
		if (!kernel_fills_empty_argv()) {
			want_out = "";
			want_ok = false;
		}
		break;
	}

	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << job.file << ": " << describe(r);
	// qemu-user lacks ptrace: the tracing check skips however started.
	if (want_ok && expect_ptrace_skip_under_qemu(chk(), r))
		return;
	EXPECT_EQ(r.out, want_out);
	if (want_ok) {
		// Exactly one line, and it is the OK line for this process.
		ASSERT_TRUE(!r.err.empty() && r.err.find('\n') == r.err.size() - 1)
		    << "stderr: " << r.err;
		EXPECT_EQ(ok_verdict_pid(chk(), r.err.substr(0, r.err.size() - 1)),
		    std::to_string(r.pid)) << "not the OK line for this process: " << r.err;
		EXPECT_EQ(describe(r), "exit 0");
	} else {
		EXPECT_EQ(r.err, chk().no_arguments);
		EXPECT_EQ(describe(r), "exit 1");
	}
}

const start_case start_cases[] = {
	{ "BareStart", start_case::plain },
	{ "MissingArgv0", start_case::missing_argv0 },
	{ "NotExecutableArgv0", start_case::not_executable_argv0 },
	{ "Argv0NamesAnotherProgram", start_case::other_program_argv0 },
	{ "BareNameFoundThroughPath", start_case::bare_name_on_path },
	{ "BareNameBesideSameNamedProgram", start_case::bare_name_beside_decoy },
	{ "EmptyArgumentVector", start_case::empty_argv },
};

INSTANTIATE_TEST_SUITE_P(Starts, LauncherStartTest,
    testing::ValuesIn(for_every_check(start_cases)), row_name<start_case>);

} // namespace
