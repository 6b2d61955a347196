// SPDX-License-Identifier: MIT
//
// What is installed or packaged is both working checks, the runner and their
// manuals: from the install tree and from an unpacked Debian package each
// check runs to OK and the runner passes them all, and each manual page
// renders without a warning. The Debian package
// meets Debian's policy as lintian reads it, depends on every library either
// program loads, and holds programs hardened as a Debian build is.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

#include "checks.h"
#include "child.h"

namespace {

namespace fs = std::filesystem;

child_result run_tool(std::vector<std::string> argv, int timeout_ms = 60000,
    std::vector<std::string> env = {})
{
	child_spec job;
	job.file = argv[0];
	job.search_path = argv[0].find('/') == std::string::npos;
	job.argv = std::move(argv);
	job.env = std::move(env);
	job.timeout_ms = timeout_ms;
	return run_child(job);
}

// The checks the project installs and packages: every declared check.
const std::vector<std::string> &programs()
{
	static const std::vector<std::string> names = [] {
		std::vector<std::string> all;
		for (const check &c : checks())
			all.push_back(c.name);
		return all;
	}();
	return names;
}
// And its runner, installed beside them.
const char *const runner = "exec-checks";
// Every program with a manual page: the checks and the runner.
const std::vector<std::string> &pages()
{
	static const std::vector<std::string> names = [] {
		std::vector<std::string> all = programs();
		all.push_back(runner);
		return all;
	}();
	return names;
}

// The check name, run from bin, where it was installed, must pass.
void expect_check_passes(const std::string &bin, const std::string &name,
    std::vector<std::string> env = {})
{
	std::string program = bin + "/" + name;
	ASSERT_TRUE(fs::exists(program)) << program << " was not installed";
	child_result r = run_tool({ program }, 60000, std::move(env));
	std::string id = std::to_string(r.pid);
	std::regex ok(check_named(name).ok_pattern(id) + "\n");
	EXPECT_TRUE(std::regex_match(r.err, ok)) << program << ": " << r.err;
	EXPECT_EQ(r.out, check_named(name).progress) << program;
	EXPECT_EQ(describe(r), "exit 0") << program;
}

// The runner, run from bin, where it was installed, must find every check
// beside it and pass them all.
void expect_runner_passes(const std::string &bin)
{
	std::string program = bin + "/" + runner;
	ASSERT_TRUE(fs::exists(program)) << program << " was not installed";
	child_result r = run_tool({ program });
	std::string expected_end = "# Totals: pass:" + std::to_string(programs().size()) +
	    " fail:0 xfail:0 xpass:0 skip:0 error:0\n";
	EXPECT_TRUE(starts_with(r.out, "KTAP version 1\n")) << r.out;
	EXPECT_TRUE(r.out.size() >= expected_end.size() &&
	    r.out.compare(r.out.size() - expected_end.size(), std::string::npos, expected_end) == 0)
	    << r.out;
	for (size_t i = 0; i < programs().size(); i++)
		EXPECT_NE(r.out.find("\nok " + std::to_string(i + 1) + " " + programs()[i] + "\n"),
		    std::string::npos) << r.out;
	EXPECT_EQ(describe(r), "exit 0") << program;
}

class InstallTest : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_FALSE(dir.empty()) << "could not make a temporary directory";
	}

	temp_dir tmp;
	const std::string &dir = tmp.path();
};

// A plain prefix gets the program as built, the manual page as it is and the
// licence; the files made for the Debian package stay out of it.
TEST_F(InstallTest, InstallsProgramAndManualPage)
{
	child_result r = run_tool({ CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", dir });
	ASSERT_EQ(describe(r), "exit 0") << "could not install:\n" << r.out << r.err;
	for (const std::string &name : programs()) {
		expect_check_passes(dir + "/bin", name);
		EXPECT_TRUE(fs::exists(dir + "/share/man/man1/" + name + ".1")) << name;
		EXPECT_FALSE(fs::exists(dir + "/share/man/man1/" + name + ".1.gz")) << name;
	}
	expect_runner_passes(dir + "/bin");
	EXPECT_TRUE(fs::exists(dir + "/share/man/man1/exec-checks.1"));
	EXPECT_TRUE(fs::exists(dir + "/share/doc/exec-checks/LICENSE"));
	EXPECT_FALSE(fs::exists(dir + "/share/doc/exec-checks/copyright"));
	child_result readme = run_tool({ "cmp", README_FILE, dir + "/share/doc/exec-checks/README.md" });
	EXPECT_EQ(describe(readme), "exit 0") << "the installed README is not the README:\n" << readme.out << readme.err;
}

// One package, built by cpack from this build and unpacked, for every test
// of the suite: building it takes seconds.
class DebianPackageTest : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		for (const char *tool : { "dpkg-deb", "dpkg-shlibdeps", "file" })
			if (!have_tool(tool))
				why_not = std::string(tool) + " is not installed: cannot build "
				    "or unpack a Debian package (Debian packages dpkg-dev, file)";
		if (!why_not.empty())
			return;
		tmp = new temp_dir;
		child_result r = run_tool({ CPACK_COMMAND, "--config", BUILD_DIR "/CPackConfig.cmake",
			"-G", "DEB", "-B", tmp->path() + "/out" }, 120000);
		if (describe(r) != "exit 0") {
			failure = "could not package (" + describe(r) + "):\n" + r.out + r.err;
			return;
		}
		for (const auto &entry : fs::directory_iterator(tmp->path() + "/out"))
			if (entry.path().extension() == ".deb")
				deb = entry.path();
		if (deb.empty()) {
			failure = "cpack made no .deb:\n" + r.out;
			return;
		}
		root = tmp->path() + "/root";
		r = run_tool({ "dpkg-deb", "-x", deb, root });
		if (describe(r) != "exit 0")
			failure = "could not unpack " + deb + ":\n" + r.err;
	}

	static void TearDownTestSuite()
	{
		delete tmp;
		tmp = nullptr;
	}

	void SetUp() override
	{
		if (!why_not.empty())
			SKIP_OR_FAIL(why_not);
		ASSERT_EQ(failure, "");
	}

	// A control field of the package.
	static std::string field(const char *name)
	{
		child_result r = run_tool({ "dpkg-deb", "-f", deb, name });
		EXPECT_EQ(describe(r), "exit 0") << r.err;
		std::string value = r.out;
		while (!value.empty() && value.back() == '\n')
			value.pop_back();
		return value;
	}

	static inline temp_dir *tmp;
	static inline std::string why_not, failure, deb, root;
};

TEST_F(DebianPackageTest, RunsFromUnpackedRoot)
{
	for (const std::string &name : programs()) {
		expect_check_passes(root + "/usr/bin", name);
		EXPECT_TRUE(fs::exists(root + "/usr/share/man/man1/" + name + ".1.gz")) << name;
	}
	expect_runner_passes(root + "/usr/bin");
	EXPECT_TRUE(fs::exists(root + "/usr/share/man/man1/exec-checks.1.gz"));
	EXPECT_TRUE(fs::exists(root + "/usr/share/doc/exec-checks/copyright"));
}

// The README is in the package, compressed, and is the README whole.
TEST_F(DebianPackageTest, ShipsTheReadme)
{
	child_result r = run_tool({ "gzip", "-dc",
		root + "/usr/share/doc/exec-checks/README.md.gz" });
	ASSERT_EQ(describe(r), "exit 0") << r.err;
	child_result source = run_tool({ "cat", README_FILE });
	ASSERT_EQ(describe(source), "exit 0") << source.err;
	EXPECT_EQ(r.out, source.out) << "the packaged README is not the README";
}

// The changelog's latest entry is this release.
TEST_F(DebianPackageTest, ChangelogNamesThisVersion)
{
	child_result r = run_tool({ "gzip", "-dc",
		root + "/usr/share/doc/exec-checks/changelog.gz" });
	ASSERT_EQ(describe(r), "exit 0") << r.err;
	std::string first = r.out.substr(0, r.out.find('\n'));
	std::string expected = "exec-checks (" + field("Version") + ") ";
	EXPECT_TRUE(starts_with(first, expected.c_str()))
	    << "expected the first line to start with \"" << expected << "\", got \"" << first << "\"";
}

// Neither the sanitized build nor its package is one to ship: its program is
// left unhardened, and the sanitizer run times load libraries of their own.
#ifndef EXEC_CHECKS_SANITIZED

// The package names the package of every library that one check loads:
// those it links, and libgcc_s, which glibc's pthread_exit loads by dlopen
// where no tool that reads the program can see it. The dynamic loader
// reports each library it starts, in both images of the check.
TEST_F(DebianPackageTest, DependsOnEveryLibraryACheckLoads)
{
	if (!have_tool("dpkg-query"))
		SKIP_OR_FAIL("dpkg-query is not installed: cannot tell which package holds a library");
	std::string log = tmp->path() + "/loader";
	for (const std::string &name : programs())
		expect_check_passes(root + "/usr/bin", name,
		    { "LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + log + "." + name });

	static const std::regex init(R"(calling init: (\S+))");
	std::set<std::string> libraries;
	for (const auto &entry : fs::directory_iterator(tmp->path()))
		if (starts_with(entry.path().filename(), "loader")) {
			std::ifstream in(entry.path());
			std::string line;
			std::smatch m;
			while (std::getline(in, line))
				if (std::regex_search(line, m, init))
					libraries.insert(m[1]);
		}
	ASSERT_FALSE(libraries.empty()) << "the dynamic loader reported nothing in " << log;

	std::string depends = field("Depends");
	std::set<std::string> depended;
	static const std::regex name(R"((^|[,|])\s*([a-z0-9][a-z0-9+.-]*))");
	for (std::sregex_iterator it(depends.begin(), depends.end(), name), end; it != end; ++it)
		depended.insert((*it)[2]);

	for (const std::string &library : libraries) {
		// On a merged /usr the loader's path and dpkg's may differ by /usr.
		std::string other = starts_with(library, "/usr/") ? library.substr(4) : "/usr" + library;
		child_result r = run_tool({ "dpkg-query", "-S", library });
		if (describe(r) != "exit 0")
			r = run_tool({ "dpkg-query", "-S", other });
		ASSERT_EQ(describe(r), "exit 0") << "no package holds " << library << ":\n" << r.err;
		std::string package = r.out.substr(0, r.out.find_first_of(":,"));
		EXPECT_TRUE(depended.count(package))
		    << library << " comes from " << package << ", which Depends does not name: "
		    << depends;
	}
}

// Lintian, Debian's package checker, at its strictest: no error, no warning,
// and none of the tags about hardening, manual pages or sections left in the
// program, whatever their level.
TEST_F(DebianPackageTest, LintianFindsNoErrorOrWarning)
{
	if (!have_tool("lintian"))
		SKIP_OR_FAIL("lintian is not installed: cannot check the package against Debian's policy");
	child_result r = run_tool({ "lintian", "--pedantic", "-I", deb }, 300000);
	static const std::regex tag(R"(^([EWIPXCNO]): \S+: (\S+))");
	std::string rejected;
	std::istringstream lines(r.out);
	std::string line;
	std::smatch m;
	while (std::getline(lines, line))
		if (std::regex_search(line, m, tag) &&
		    (m[1] == "E" || m[1] == "W" || starts_with(m[2].str(), "hardening-") ||
		     m[2].str().find("manual-page") != std::string::npos ||
		     m[2].str().find("manpage") != std::string::npos ||
		     m[2].str().find("unneeded-section") != std::string::npos))
			rejected += line + "\n";
	EXPECT_EQ(rejected, "") << "lintian's full report:\n" << r.out << r.err;
	EXPECT_EQ(describe(r), "exit 0") << r.out << r.err;
}

struct hardening_case {
	const char *property;             // as hardening-check names it
	std::vector<std::string> verdicts; // any of these passes
};

// Whether the C library's start files, linked into every program, carry
// the x86 marker that the code may run with indirect branch tracking and a
// shadow stack. The linker marks a program only if every input is marked,
// so without it no program linked here can be.
bool start_files_marked_for_cet(std::string &why)
{
	for (const char *file : { "Scrt1.o", "crti.o", "crtn.o" }) {
		child_result r = run_tool({ C_COMPILER, std::string("-print-file-name=") + file });
		std::string path = r.out.substr(0, r.out.find('\n'));
		r = run_tool({ "readelf", "-n", path });
		if (r.out.find("x86 feature: IBT, SHSTK") == std::string::npos) {
			why = path + " has no IBT and SHSTK marker";
			return false;
		}
	}
	return true;
}

// hardening-check, Debian's reader of the hardening in a built program,
// finds every protection on the packaged program.
TEST_F(DebianPackageTest, HardeningCheckFindsEveryProtection)
{
	for (const char *tool : { "hardening-check", "readelf" })
		if (!have_tool(tool))
			SKIP_OR_FAIL(std::string(tool) + " is not installed (Debian packages "
			    "devscripts, binutils): cannot read the program's hardening");
	std::vector<std::string> argv = { "hardening-check" };
	std::vector<hardening_case> cases = {
		{ "Position Independent Executable", { "yes" } },
		{ "Stack protected", { "yes" } },
		// The second is hardening-check's word for a fortified program
		// some of whose calls (a read into a buffer of known size, a
		// copy into a grown one) the compiler proved safe or could not
		// size and left plain; without fortification it says "no".
		{ "Fortify Source functions", { "yes", "yes (some protected functions found)" } },
		{ "Read-only relocations", { "yes" } },
		{ "Immediate binding", { "yes" } },
		// Probes are only needed, and so only found, in a frame larger
		// than a page; hardening-check passes "unknown".
		{ "Stack clash protection",
		    { "yes", "unknown, no -fstack-clash-protection instructions found" } },
		{ "Control flow integrity", { "yes" } },
	};
	// Debian 12's C library is built without CET, so its start files have
	// no marker and no program linked on it has one either, whatever it is
	// compiled with (ls and dpkg of Debian 12 fail this line too). The
	// program's own code is compiled with -fcf-protection all the same.
	std::string why;
	if (!start_files_marked_for_cet(why)) {
		argv.push_back("--nocfprotection");
		cases.back().verdicts = { "no, not found! (ignored)" };
		std::cout << "control flow integrity not required: " << why << "\n";
	}
	for (const std::string &name : pages()) {
		std::string program = root + "/usr/bin/" + name;
		std::vector<std::string> program_argv = argv;
		program_argv.push_back(program);
		child_result r = run_tool(program_argv);
		EXPECT_EQ(describe(r), "exit 0") << r.out << r.err;

		for (const hardening_case &c : cases) {
			std::string prefix = std::string(" ") + c.property + ": ";
			std::string verdict = "(no such line)";
			std::istringstream lines(r.out);
			std::string line;
			while (std::getline(lines, line))
				if (starts_with(line, prefix.c_str()))
					verdict = line.substr(prefix.size());
			bool accepted = false;
			for (const std::string &v : c.verdicts)
				accepted = accepted || verdict == v;
			EXPECT_TRUE(accepted) << name << ": " << c.property << ": expected \""
			    << c.verdicts[0] << "\", got \"" << verdict << "\"";
		}
	}
}

#endif

struct lint_case {
	const char *name;
	std::vector<std::string> argv; // the page's path follows
};

void PrintTo(const lint_case &c, std::ostream *os)
{
	*os << c.name;
}

class ManualPageTest
    : public testing::TestWithParam<std::tuple<lint_case, std::string>> {};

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
    testing::Combine(testing::ValuesIn(lint_cases), testing::ValuesIn(pages())), lint_name);

// What each built page says beyond rendering cleanly: a NAME line short
// enough for every reader of whatis lines (mandoc's 80 bytes), and, for a
// check's page, the runner among its SEE ALSO, since a check is also run
// through the runner.
class ManualPageTextTest : public testing::TestWithParam<std::string> {};

// The lines (numbered from 1) of the page's section, from ".SH TITLE" to
// the next ".SH".
std::vector<int> section_lines(const std::string &path, const std::string &title)
{
	std::ifstream in(path);
	std::vector<int> lines;
	bool inside = false;
	int number = 0;
	for (std::string line; std::getline(in, line);) {
		number++;
		if (line.rfind(".SH ", 0) == 0)
			inside = line == ".SH " + title;
		else if (inside)
			lines.push_back(number);
	}
	return lines;
}

TEST_P(ManualPageTextTest, NameLinesFitEightyBytes)
{
	const std::string page = std::string(BUILD_DIR "/") + GetParam() + ".1";
	if (!have_tool("mandoc"))
		SKIP_OR_FAIL("mandoc is not installed: cannot measure the page's lines with it");
	std::vector<int> name = section_lines(page, "NAME");
	ASSERT_FALSE(name.empty()) << page << " has no NAME section";
	child_result r = run_tool({ "mandoc", "-T", "lint", "-W", "style", page });
	const std::regex too_long(":([0-9]+):[0-9]+: STYLE: input text line longer than 80 bytes");
	std::istringstream lines(r.out + r.err);
	for (std::string line; std::getline(lines, line);) {
		std::smatch m;
		if (!std::regex_search(line, m, too_long))
			continue;
		int at = std::stoi(m[1]);
		EXPECT_TRUE(std::find(name.begin(), name.end(), at) == name.end())
		    << "a NAME line is longer than 80 bytes: " << line;
	}
}

class CheckPageTest : public testing::TestWithParam<std::string> {};

TEST_P(CheckPageTest, SeesAlsoTheRunner)
{
	const std::string page = std::string(BUILD_DIR "/") + GetParam() + ".1";
	std::ifstream in(page);
	std::vector<std::string> text;
	for (std::string line; std::getline(in, line);)
		text.push_back(line);
	std::vector<int> see_also = section_lines(page, "SEE ALSO");
	ASSERT_FALSE(see_also.empty()) << page << " has no SEE ALSO section";
	bool found = false;
	for (int at : see_also)
		found = found || text[at - 1].rfind(".BR exec-checks (1)", 0) == 0;
	EXPECT_TRUE(found) << page << ": SEE ALSO does not name exec-checks(1)";
}

std::string page_row_name(const testing::TestParamInfo<std::string> &info)
{
	std::string name = info.param;
	for (char &ch : name)
		if (ch == '-')
			ch = '_';
	return name;
}

INSTANTIATE_TEST_SUITE_P(Pages, ManualPageTextTest, testing::ValuesIn(pages()), page_row_name);
INSTANTIATE_TEST_SUITE_P(Pages, CheckPageTest, testing::ValuesIn(programs()), page_row_name);

} // namespace
