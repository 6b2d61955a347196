// exec-failed-check on a hardened system: where memfds cannot be executed
// (vm.memfd_noexec = 2, or a filter without memfd_create) and $TMPDIR is
// mounted noexec, it makes its files in the next place that lets it execute
// one; where no place does, it says it does not apply here (status 4),
// naming each place's refusal, and never FAILs for it. The places are real
// mounts in a namespace of the test's own (tests/fixtures/noexec_places).

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "child.h"

namespace {

struct noexec_case {
	const char *name;
	const char *memfd; // sysctl or seccomp, as noexec_places takes it
	const char *where; // tmpdir or all
	const char *status;
	const char *err;   // a pattern
	// Run through the runner, whose KTAP on stdout is then this pattern.
	const char *runner_out = nullptr;
};

class NoexecPlacesTest : public testing::TestWithParam<noexec_case> {};

const char *const places_refused =
    "\\$TMPDIR \\(/tmp/tmpdir\\): mounted noexec; /tmp: mounted noexec; "
    "/dev/shm: mounted noexec; the current directory: mounted noexec\n";

TEST_P(NoexecPlacesTest, RunsWhereItCanOrDoesNotApply)
{
	const noexec_case &c = GetParam();
	const check &k = check_named("exec-failed-check");
	if (!unrunnable_reason().empty())
		SKIP_OR_FAIL("cannot run " + program_path(k) + ": " + unrunnable_reason());
	if (geteuid() != 0)
		SKIP_OR_FAIL("mounts in a namespace of the test's own need root");
	if (!have_tool("unshare"))
		SKIP_OR_FAIL("unshare is not installed (Debian package util-linux)");
	if (std::string(c.memfd) == "sysctl" &&
	    !std::ifstream("/proc/sys/vm/memfd_noexec").good())
		SKIP_OR_FAIL("this kernel has no vm.memfd_noexec (before Linux 6.3)");

	child_spec job;
	job.file = "unshare";
	job.search_path = true;
	job.argv = { "unshare", "-m", "-fp", SOURCE_DIR "/tests/fixtures/noexec_places",
		c.memfd, c.where,
		c.runner_out != nullptr ? BUILD_DIR "/exec-checks" : program_path(k),
		SECCOMP_LAUNCHER };
	if (c.runner_out != nullptr)
		job.argv.push_back(k.name);
	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run unshare: " << describe(r);
	EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
	EXPECT_EQ(describe(r), c.status);
	if (c.runner_out != nullptr)
		EXPECT_TRUE(std::regex_match(r.out, std::regex(c.runner_out))) << r.out;
	else
		EXPECT_EQ(r.out, std::string(c.status) == "exit 0" ? k.progress : "");
}

const std::string memfd_refused =
    std::string("exec-failed-check: does not apply here: no file of its own can be "
	"executed here, so no exec can fail with ENOEXEC: a memfd: ");

const noexec_case noexec_cases[] = {
	// Only $TMPDIR is noexec: the files go to /tmp, and the check runs.
	{ "MemfdNoexecAndTmpdirNoexec", "sysctl", "tmpdir", "exit 0",
	  "OK: 3 failed execs from thread [0-9]+ left all 3 threads of Parent PID [0-9]+ "
	  "running\n" },
	{ "MemfdFilteredAndTmpdirNoexec", "seccomp", "tmpdir", "exit 0",
	  "OK: 3 failed execs from thread [0-9]+ left all 3 threads of Parent PID [0-9]+ "
	  "running\n" },
};

// Every place refuses: the check does not apply, naming each refusal.
std::vector<noexec_case> all_cases()
{
	static const std::string sysctl = memfd_refused +
	    "memfd_create\\(MFD_EXEC\\): Permission denied; " + places_refused;
	static const std::string seccomp = memfd_refused +
	    "memfd_create: Function not implemented; " + places_refused;
	std::vector<noexec_case> cases(std::begin(noexec_cases), std::end(noexec_cases));
	cases.push_back({ "MemfdNoexecAndNoPlace", "sysctl", "all", "exit 4", sysctl.c_str() });
	cases.push_back({ "MemfdFilteredAndNoPlace", "seccomp", "all", "exit 4", seccomp.c_str() });
	// The runner reads the line as the check's skip, and its reason.
	static const std::string skip_line = "ok 1 exec-failed-check # SKIP " +
	    sysctl.substr(std::string("exec-failed-check: does not apply here: ").size());
	static const std::string ktap = "KTAP version 1\n1\\.\\.1\n#[^\n]*\n# " + sysctl +
	    skip_line.substr(0, skip_line.size() - 1) + "\n"
	    "# Totals: pass:0 fail:0 xfail:0 xpass:0 skip:1 error:0\n";
	cases.push_back({ "RunnerSkipsIt", "sysctl", "all", "exit 4", "", ktap.c_str() });
	return cases;
}

INSTANTIATE_TEST_SUITE_P(FailedCheck, NoexecPlacesTest, testing::ValuesIn(all_cases()),
    [](const testing::TestParamInfo<noexec_case> &info) {
	    return std::string(info.param.name);
    });

} // namespace
