// Runs a program as a child process and collects what it wrote and how it
// ended, for tests that check the built program from the outside.
#ifndef EXEC_CHECKS_TESTS_CHILD_H
#define EXEC_CHECKS_TESTS_CHILD_H

#include <sys/resource.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks.h"

// The text that stands for the child's own process ID in an argument: the
// child substitutes it after the fork, since only it knows the value first.
inline constexpr const char *child_pid_token = "{pid}";
// The child's process ID plus 2^32: the same ID to code that keeps only the
// low 32 bits of what it parses.
inline constexpr const char *child_pid_wrapped_token = "{pid+2^32}";

// text with each token replaced by its value for pid, as the child does it.
std::string with_pid(const std::string &text, pid_t pid);

struct child_spec {
	std::string file;               // what to execute
	std::vector<std::string> argv;  // empty: an empty argument vector
	bool search_path = false;       // look file up through PATH
	std::vector<std::string> env;   // NAME=value settings over environ
	std::string cwd;                // where to start, if not here
	rlim_t address_space = RLIM_INFINITY; // RLIMIT_AS, if set
	rlim_t stack_size = RLIM_INFINITY;    // RLIMIT_STACK, if set
	int timeout_ms = 10000;
};

struct child_result {
	pid_t pid = -1;
	std::string out;
	std::string err;
	int status = 0;         // as waitpid reports it
	bool timed_out = false; // killed at the deadline
	int exec_errno = 0;     // why the child could not be started, if so
};

child_result run_child(const child_spec &job);

// Runs a tool as a user's shell would: argv[0] looked up through PATH,
// given argv, with env over environ.
child_result run_on_path(const std::vector<std::string> &argv,
    const std::vector<std::string> &env = {}, int timeout_ms = 10000);

// "exit 0", "signal 9", "timed out", "not started: ..." for messages.
std::string describe(const child_result &result);

// The build of a check under test: the native one unless set_program_path
// named another build of it.
std::string program_path(const check &c);
void set_program_path(const std::string &check_name, const std::string &path);

// Whether the command-line suite runs the programs under qemu-user (its
// --binfmt or --emulator rows), which answers its guest's ptrace with ENOSYS.
bool under_qemu_user();
void set_under_qemu_user();

// What a launcher that passes writes on stdout where the test runs: its
// progress lines and, under qemu-user (the emulated rows, whose execveat
// answers ENOSYS), the notes of the exec by path.
inline std::string launcher_stdout(const check &c)
{
	return c.progress + (under_qemu_user() ? without_execveat_notes(c) : "");
}

// For a check that traces its child, run under qemu-user: expects r to be
// its skip (status 4, the one line, nothing on stdout; where QEMU_STRACE
// logs, the line among the log's) and returns true. False for any other
// check or row, which the caller then tests as usual.
bool expect_ptrace_skip_under_qemu(const check &k, const child_result &r, bool logged = false);

// text without strace's complaints of its own ("strace: ..." lines).
std::string without_strace_lines(const std::string &text);

// Why the program under test cannot be run here, or "" if it can.
const std::string &unrunnable_reason();
void set_unrunnable_reason(const std::string &why);

// Whether this is a CI run (CI set and not empty). CI installs every tool the
// tests use, so there a test that cannot run is a failure, not a skip.
bool running_under_ci();

// Ends the test at once for a reason outside the program (a missing tool, no
// emulator): a skip that says why, or under CI a failure that says why. A
// "could not run" must never read as a pass.
#define SKIP_OR_FAIL(why)                                                     \
	do {                                                                  \
		const std::string skip_or_fail_why_ = (why);                  \
		if (running_under_ci())                                       \
			FAIL() << "cannot run under CI: " << skip_or_fail_why_; \
		record_skip(skip_or_fail_why_);                               \
		GTEST_SKIP() << skip_or_fail_why_;                            \
	} while (0)

// Adds the current test and why it skips to the log that ctest shows after
// a run.
void record_skip(const std::string &why);

// Tests that run a build of a check; they skip (or under CI fail), saying
// why, where it cannot run at all, so that "could not run" never reads as a
// pass or as a broken guarantee. Param is the check, or a row of a table
// against one check.
template <typename Param>
class ProgramTest : public testing::TestWithParam<Param> {
protected:
	void SetUp() override
	{
		if (!unrunnable_reason().empty())
			SKIP_OR_FAIL("cannot run " + program() + ": " + unrunnable_reason());
	}
	const check &chk() const { return check_of(this->GetParam()); }
	std::string program() const { return program_path(chk()); }
};

// Whether the file is an ELF program with an interpreter, and so one that
// LD_PRELOAD reaches.
bool is_dynamic_program(const std::string &path);

bool starts_with(const std::string &s, const char *prefix);

// Whether a tool is on PATH, for tests that skip without it.
bool have_tool(const char *name);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class temp_dir {
public:
	temp_dir();
	~temp_dir();
	temp_dir(const temp_dir &) = delete;
	temp_dir &operator=(const temp_dir &) = delete;

	// "" where no directory could be made.
	const std::string &path() const { return path_; }

private:
	std::string path_;
};

#endif
