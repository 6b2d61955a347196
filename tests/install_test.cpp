// What is installed or packaged is both working programs and their manuals:
// from the install tree and from an unpacked Debian package each check runs
// to OK, and each manual page renders without a warning.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "child.h"

namespace {

namespace fs = std::filesystem;

class InstallTest : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_FALSE(dir.empty()) << "could not make a temporary directory";
	}

	child_result run(std::vector<std::string> argv, int timeout_ms = 60000)
	{
		child_spec job;
		job.file = argv[0];
		job.search_path = argv[0].find('/') == std::string::npos;
		job.argv = std::move(argv);
		job.timeout_ms = timeout_ms;
		return run_child(job);
	}

	// Both checks, run from where they were installed under prefix, must
	// pass, and both manual pages must be there.
	void expect_checks_pass(const std::string &prefix, const std::string &man)
	{
		for (const char *name : { "exec-tid-check", "exec-nonleader-check" }) {
			std::string program = prefix + "/bin/" + name;
			ASSERT_TRUE(fs::exists(program)) << program << " was not installed";
			child_result r = run({ program });
			std::string id = std::to_string(r.pid);
			std::regex ok(name == std::string("exec-tid-check")
			    ? "OK: Parent PID " + id + " == Parent PID " + id + "\n"
			    : "OK: exec from thread [0-9]+ runs as Parent PID " + id + "\n");
			EXPECT_TRUE(std::regex_match(r.err, ok)) << program << ": " << r.err;
			EXPECT_EQ(r.out, "Creating thread 0\nCreating thread 1\n") << program;
			EXPECT_EQ(describe(r), "exit 0") << program;
			std::string page = man + "/man1/" + name + ".1";
			EXPECT_TRUE(fs::exists(page)) << page << " was not installed";
		}
	}

	temp_dir tmp;
	const std::string &dir = tmp.path();
};

TEST_F(InstallTest, InstallsProgramAndManualPage)
{
	child_result r = run({ CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", dir });
	ASSERT_EQ(describe(r), "exit 0") << "could not install:\n" << r.out << r.err;
	expect_checks_pass(dir, dir + "/share/man");
}

TEST_F(InstallTest, DebianPackageRunsFromUnpackedRoot)
{
	for (const char *tool : { "dpkg-deb", "dpkg-shlibdeps" })
		if (!have_tool(tool))
			SKIP_OR_FAIL(std::string(tool) +
			    " is not installed: cannot build or unpack a Debian package");
	child_result r = run({ CPACK_COMMAND, "--config", BUILD_DIR "/CPackConfig.cmake",
		"-G", "DEB", "-B", dir + "/out" }, 120000);
	ASSERT_EQ(describe(r), "exit 0") << "could not package:\n" << r.out << r.err;

	std::string deb;
	for (const auto &entry : fs::directory_iterator(dir + "/out"))
		if (entry.path().extension() == ".deb")
			deb = entry.path();
	ASSERT_FALSE(deb.empty()) << "cpack made no .deb:\n" << r.out;

	r = run({ "dpkg-deb", "-x", deb, dir + "/root" });
	ASSERT_EQ(describe(r), "exit 0") << "could not unpack " << deb << ":\n" << r.err;
	expect_checks_pass(dir + "/root/usr", dir + "/root/usr/share/man");

	// The dependencies come from dpkg-shlibdeps, which names the C library.
	r = run({ "dpkg-deb", "-f", deb, "Depends" });
	EXPECT_EQ(describe(r), "exit 0") << r.err;
	EXPECT_NE(r.out.find("libc6"), std::string::npos) << "Depends: " << r.out;
}

struct lint_case {
	const char *name;
	std::vector<std::string> argv; // the page's path follows
};

void PrintTo(const lint_case &c, std::ostream *os)
{
	*os << c.name;
}

class ManualPageTest
    : public testing::TestWithParam<std::tuple<lint_case, const char *>> {};

TEST_P(ManualPageTest, RendersWithoutWarnings)
{
	const lint_case &c = std::get<0>(GetParam());
	const std::string page = std::string(BUILD_DIR "/") + std::get<1>(GetParam()) + ".1";
	if (!have_tool(c.argv[0].c_str()))
		SKIP_OR_FAIL(c.argv[0] + " is not installed: cannot check the manual page with it");
	child_spec job;
	job.file = c.argv[0];
	job.search_path = true;
	job.argv = c.argv;
	job.argv.push_back(page);
	child_result r = run_child(job);
	EXPECT_EQ(describe(r), "exit 0");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "");
}

const lint_case lint_cases[] = {
	{ "Groff", { "groff", "-ww", "-z", "-man" } },
	{ "Mandoc", { "mandoc", "-T", "lint", "-W", "warning" } },
};

const char *const pages[] = { "exec-tid-check", "exec-nonleader-check" };

// Test names such as Groff_exec_nonleader_check.
std::string lint_name(const testing::TestParamInfo<ManualPageTest::ParamType> &info)
{
	std::string name = std::string(std::get<0>(info.param).name) + "_" +
	    std::get<1>(info.param);
	for (char &ch : name)
		if (ch == '-')
			ch = '_';
	return name;
}

INSTANTIATE_TEST_SUITE_P(Linters, ManualPageTest,
    testing::Combine(testing::ValuesIn(lint_cases), testing::ValuesIn(pages)), lint_name);

} // namespace
