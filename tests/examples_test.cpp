// SPDX-License-Identifier: MIT
//
// Every shell example in the README and in the manual page, and the README's
// CTest example, does what the text around it says when run as written, with the program found through
// PATH: it ends with status 0 where the check passes, and non-zero wherever
// the check does not, which a stand-in for the program shows (a broken
// guarantee, a check that could not run, a pass line followed by a failure,
// a death by a signal). A transcript (lines starting "$ ") must print what it
// shows, with its process IDs taken as any number (equal where they are
// shown equal). An example that builds or installs the project instead of
// running the check must be one of those listed below with what runs it;
// one that is neither fails, so that no new example goes untried.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "child.h"

namespace {

struct example {
	std::string name;   // where it is, for the test's name
	std::string where;  // file:line, for messages
	std::string text;   // the lines of the block, as a reader sees them
	bool cmake = false; // CMake code for a project's tests, not shell
};

void PrintTo(const example &e, std::ostream *os)
{
	*os << e.where;
}

std::vector<std::string> lines_of(const std::string &path)
{
	std::vector<std::string> lines;
	std::ifstream in(path);
	std::string line;
	while (std::getline(in, line))
		lines.push_back(line);
	return lines;
}

// What a reader sees of a line of the page's source in an example block.
std::string unescape_roff(const std::string &line)
{
	std::string out;
	for (size_t i = 0; i < line.size(); i++) {
		if (line[i] == '\\' && i + 1 < line.size() &&
		    (line[i + 1] == '-' || line[i + 1] == 'e' || line[i + 1] == '\\')) {
			out += line[i + 1] == '-' ? '-' : '\\';
			i++;
		} else {
			out += line[i];
		}
	}
	return out;
}

// The ```sh and ```cmake blocks of a Markdown file, or the .EX/.EE blocks
// of a page.
std::vector<example> examples_in(const std::string &path, const std::string &prefix,
    bool roff)
{
	std::vector<example> found;
	std::vector<std::string> lines = lines_of(path);
	const std::string close = roff ? ".EE" : "```";
	for (size_t i = 0; i < lines.size(); i++) {
		bool cmake = !roff && lines[i] == "```cmake";
		if (lines[i] != (roff ? ".EX" : "```sh") && !cmake)
			continue;
		example e;
		e.cmake = cmake;
		e.name = prefix + "_line_" + std::to_string(i + 1);
		e.where = path + ":" + std::to_string(i + 1);
		for (i++; i < lines.size() && lines[i] != close; i++)
			e.text += (roff ? unescape_roff(lines[i]) : lines[i]) + "\n";
		found.push_back(e);
	}
	return found;
}

std::vector<example> all_examples()
{
	std::vector<example> all = examples_in(README_FILE, "Readme", false);
	std::vector<example> page = examples_in(MANUAL_SOURCE, "ManualPage", true);
	all.insert(all.end(), page.begin(), page.end());
	return all;
}

// Runs the program by its name, as the examples do.
bool runs_the_program(const std::string &text)
{
	static const std::regex word(R"((^|[\s;|&(`'"])exec-tid-check($|[\s;|&)`'"]))");
	return std::regex_search(text, word);
}

// Examples that set up, build or install the project; each is run as
// written elsewhere, as named here.
const struct {
	const char *command; // a line of an example starts with it
	const char *run_by;
} setup_commands[] = {
	{ "apt-get update && apt-get install ", ".ci/bare-debian, on a fresh minimal Debian 12" },
	{ "cmake --workflow --preset run", ".ci/bare-debian" },
	{ "cmake --workflow --preset test", ".ci/run and .ci/bare-debian" },
	{ "cmake --workflow --preset package", ".ci/run" },
	{ "cmake --install build/default --prefix ", "InstallTest, into a temporary prefix" },
	{ "cmake --preset arm64 && cmake --build --preset arm64 --target dist",
	  "dist/build-only, in a copy of the source tree" },
	{ "exec-checks --repeat 1000 exec-race-check --jobs 8",
	  "RunnerTest.RepeatsTheRaceCheckAThousandTimes, with the built runner" },
};

// Why a line of a non-running example is none of the listed ones, or "".
std::string unlisted_line(const std::string &text)
{
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line)) {
		line = line.substr(0, line.find(" #"));
		while (!line.empty() && line.back() == ' ')
			line.pop_back();
		if (line.empty())
			continue;
		bool listed = false;
		for (const auto &c : setup_commands)
			listed = listed || starts_with(line, c.command);
		if (!listed)
			return line;
	}
	return "";
}

// A pattern for the lines a transcript shows: numbers of two digits or more
// (process IDs) match any number, the same one wherever it is repeated.
std::string pattern_for(const std::string &shown)
{
	static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
	static const std::regex number(R"(\d{2,})");
	std::map<std::string, int> groups;
	std::string pattern;
	auto last = shown.cbegin();
	for (std::sregex_iterator it(shown.begin(), shown.end(), number), end; it != end; ++it) {
		pattern += std::regex_replace(std::string(last, (*it)[0].first), special, R"(\$&)");
		auto [g, fresh] = groups.emplace((*it)[0], static_cast<int>(groups.size()) + 1);
		pattern += fresh ? std::string(R"((\d+))") : "\\" + std::to_string(g->second);
		last = (*it)[0].second;
	}
	pattern += std::regex_replace(std::string(last, shown.cend()), special, R"(\$&)");
	return pattern;
}

struct command {
	std::string line;  // after the "$ "
	std::string shown; // what the transcript shows it print
};

std::vector<command> commands_of(const std::string &transcript)
{
	std::vector<command> commands;
	std::istringstream in(transcript);
	std::string line;
	while (std::getline(in, line))
		if (starts_with(line, "$ "))
			commands.push_back({ line.substr(2), "" });
		else if (!commands.empty())
			commands.back().shown += line + "\n";
	return commands;
}

const char *const stand_in_modes[] = { "broke", "cannot-run", "ok-then-1", "abort" };

class ExampleTest : public testing::TestWithParam<example> {
protected:
	void SetUp() override
	{
		ASSERT_FALSE(tmp.path().empty()) << "could not make a temporary directory";
		for (const char *dir : { "/real", "/stand-in" })
			ASSERT_EQ(mkdir((tmp.path() + dir).c_str(), 0755), 0);
		ASSERT_EQ(symlink(program_path(check_named("exec-tid-check")).c_str(),
		    (tmp.path() + "/real/exec-tid-check").c_str()), 0);
		ASSERT_EQ(symlink(STAND_IN, (tmp.path() + "/stand-in/exec-tid-check").c_str()), 0);
	}

	// The script run by bash from a file, as a reader's shell runs what
	// they type, with the program in BIN_DIR first on PATH.
	child_result run(const std::string &script, const std::string &bin_dir,
	    const char *mode = "")
	{
		std::string file = tmp.path() + "/example.sh";
		std::ofstream(file) << script;
		const char *path = getenv("PATH");
		child_spec job;
		job.file = "bash";
		job.search_path = true;
		job.argv = { "bash", file };
		job.env = { "PATH=" + tmp.path() + bin_dir + ":" + (path ? path : "/usr/bin:/bin"),
			std::string("STAND_IN=") + mode };
		job.cwd = tmp.path();
		job.timeout_ms = 120000;
		return run_child(job);
	}

	// A project of the example alone, configured and tested by ctest
	// with the program in BIN_DIR first on PATH.
	child_result run_ctest(const example &e, const std::string &bin_dir, const char *mode = "")
	{
		std::string project = tmp.path() + "/project";
		std::string build = project + "/build-" + (*mode ? mode : "real");
		mkdir(project.c_str(), 0755);
		std::ofstream(project + "/CMakeLists.txt")
		    << "cmake_minimum_required(VERSION 3.25)\nproject(example NONE)\n"
		       "enable_testing()\n" << e.text;
		const char *path = getenv("PATH");
		child_spec job;
		job.file = "sh";
		job.search_path = true;
		job.argv = { "sh", "-c", "\"$1\" -G Ninja -S \"$2\" -B \"$3\" >/dev/null && cd \"$3\" && ctest",
			"sh", CMAKE_COMMAND, project, build };
		job.env = { "PATH=" + tmp.path() + bin_dir + ":" + (path ? path : "/usr/bin:/bin"),
			std::string("STAND_IN=") + mode };
		job.timeout_ms = 120000;
		return run_child(job);
	}

	void check_cmake_example(const example &e)
	{
		child_result r = run_ctest(e, "/real");
		EXPECT_EQ(describe(r), "exit 0") << r.out << r.err;
		for (const char *mode : stand_in_modes) {
			r = run_ctest(e, "/stand-in", mode);
			EXPECT_NE(describe(r), "exit 0")
			    << "ctest passed where the check " << mode << ":\n" << r.out << r.err;
		}
		// A check that does not apply here (status 4) is a skip, which
		// ctest shows as one and does not count as a failure.
		r = run_ctest(e, "/stand-in", "skip");
		EXPECT_EQ(describe(r), "exit 0") << "ctest failed where the check skipped:\n" << r.out << r.err;
		EXPECT_NE(r.out.find("***Skipped"), std::string::npos)
		    << "ctest did not show the check's skip as one:\n" << r.out << r.err;
	}

	temp_dir tmp;
};

TEST_P(ExampleTest, EndsZeroOnlyWhereTheCheckPasses)
{
	const example &e = GetParam();
	if (!runs_the_program(e.text)) {
		EXPECT_EQ(unlisted_line(e.text), "")
		    << e.where << ": an example that neither runs the check nor is a "
		    "listed set-up command; test it here or list it with what runs it";
		return;
	}
	if (!unrunnable_reason().empty())
		SKIP_OR_FAIL("cannot run " + program_path(check_named("exec-tid-check")) + ": " +
		    unrunnable_reason());
	if (e.cmake) {
		check_cmake_example(e);
		return;
	}

	std::vector<command> commands = commands_of(e.text);
	bool transcript = !commands.empty();
	if (!transcript)
		commands.push_back({ e.text, "" });
	for (const command &c : commands) {
		SCOPED_TRACE(e.where + ": " + c.line);
		child_result r = run(c.line + "\n", "/real");
		// A transcript's FAIL: line is a check that fails as shown.
		bool shows_failure = c.shown.find("FAIL:") != std::string::npos;
		EXPECT_EQ(describe(r), shows_failure ? "exit 1" : "exit 0") << r.out << r.err;
		if (transcript) {
			std::string pattern = pattern_for(c.shown);
			EXPECT_TRUE(std::regex_match(r.out + r.err, std::regex(pattern)))
			    << "shown:\n" << c.shown << "printed:\n" << r.out << r.err;
		}
		if (shows_failure)
			continue;
		for (const char *mode : stand_in_modes) {
			r = run(c.line + "\n", "/stand-in", mode);
			EXPECT_NE(describe(r), "exit 0")
			    << "passed where the check " << mode << ":\n" << r.out << r.err;
			EXPECT_FALSE(r.timed_out);
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Docs, ExampleTest, testing::ValuesIn(all_examples()),
    [](const testing::TestParamInfo<example> &info) { return info.param.name; });

// The examples above are found at all: a change of the files' markup must
// not leave this suite with nothing to run.
TEST(ExampleSourcesTest, EachHasExamplesThatRunTheCheck)
{
	for (const auto &[path, roff] : { std::pair{ README_FILE, false },
		 std::pair{ MANUAL_SOURCE, true } }) {
		int running = 0;
		for (const example &e : examples_in(path, "", roff))
			running += runs_the_program(e.text);
		EXPECT_GE(running, 2) << path;
	}
}

} // namespace
