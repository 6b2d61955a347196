// Each check's declaration (src/NAME/check.cpp) is what every table of the
// tests, the runner's list and the package are made from, so it is checked
// here on its own: every field that some place derives from is set and
// well-formed, and what the manual page states independently of it (the OK
// sentence, the verifier's arguments) is what it declares and what the
// built check does. A missing or malformed field fails here, by name.

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "checks.h"
#include "child.h"

#include "common/check.h"

namespace {

namespace fs = std::filesystem;

std::string text_of(const char *s)
{
	return s == nullptr ? std::string() : std::string(s);
}

std::vector<std::string> words_of(const std::string &text)
{
	std::vector<std::string> words;
	std::istringstream in(text);
	for (std::string w; in >> w;)
		words.push_back(w);
	return words;
}

// The names src/checks.list lists, in its order: each line's first field,
// comments and blank lines left out.
std::vector<std::string> listed_names()
{
	std::vector<std::string> names;
	std::ifstream in(SOURCE_DIR "/src/checks.list");
	for (std::string line; std::getline(in, line);) {
		if (line.empty() || line[0] == '#')
			continue;
		std::vector<std::string> fields = words_of(line);
		if (!fields.empty())
			names.push_back(fields[0]);
	}
	return names;
}

std::string read_file(const std::string &path)
{
	std::ifstream in(path);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

std::string manual_path(const check_declaration &d)
{
	return SOURCE_DIR "/man/" + text_of(d.name) + ".1.in";
}

// The placeholders a form may name, as common/check.h describes them.
const char *const id_placeholders[] = { "pid", "main", "thread", "tid", "traced", "signal" };

// What is wrong with a form's placeholders, or "": each a known one, with
// {more} only where more is allowed (at the end).
std::string placeholder_problem(const std::string &form, bool more_allowed)
{
	static const std::regex placeholder(R"(\{([^{}]*)\})");
	for (std::sregex_iterator it(form.begin(), form.end(), placeholder), end; it != end; ++it) {
		std::string name = (*it)[1].str();
		bool known = false;
		for (const char *p : id_placeholders)
			known = known || name == p;
		if (name == "more") {
			if (!more_allowed)
				return "names {more}, which only a verdict form may, at its end";
			if (size_t(it->position() + it->length()) != form.size())
				return "names {more} before its end";
			continue;
		}
		if (!known)
			return "names {" + name + "}, which is no number a verdict names";
	}
	return "";
}

// One field of a declaration, and what is wrong with it, or "".
struct field_case {
	const char *name;
	std::string (*problem)(const check_declaration &d, size_t at);
};

std::string name_problem(const check_declaration &d, size_t at)
{
	std::vector<std::string> listed = listed_names();
	if (d.name == nullptr || *d.name == '\0')
		return "no name";
	if (at >= listed.size() || listed[at] != d.name)
		return "check " + std::to_string(at + 1) + " of the list of checks is \"" +
		    (at < listed.size() ? listed[at] : "(none)") + "\", whose folder declares \"" +
		    d.name + "\"";
	if (std::count(listed.begin(), listed.end(), d.name) != 1)
		return "listed more than once in src/checks.list";
	size_t declared = 0;
	for (size_t i = 0; i < check_count; i++)
		declared += strcmp(text_of(check_list[i]->name).c_str(), d.name) == 0;
	if (declared != 1)
		return "declared " + std::to_string(declared) + " times";
	if (!fs::exists(SOURCE_DIR "/src/" + text_of(d.name) + "/check.cpp"))
		return "no folder src/" + text_of(d.name) + " declaring it";
	return "";
}

std::string summary_problem(const check_declaration &d, size_t)
{
	std::string s = text_of(d.summary);
	if (s.empty())
		return "no summary";
	if (s.find_first_of("\n\t") != std::string::npos)
		return "summary \"" + s + "\" is not one line (or holds a tab, which "
		    "--list=table separates fields with)";
	return "";
}

std::string arguments_problem(const check_declaration &d, size_t)
{
	std::vector<std::string> words = words_of(text_of(d.arguments));
	if (words.empty())
		return "no arguments";
	if (d.arguments_said == nullptr && words.size() != 1)
		return "arguments \"" + text_of(d.arguments) + "\" are " +
		    std::to_string(words.size()) + ", but no arguments_said says a verifier of "
		    "one thread ID";
	if (d.arguments_said != nullptr && *d.arguments_said == '\0')
		return "arguments_said is empty";
	return "";
}

std::string help_problem(const check_declaration &d, size_t)
{
	std::string help = text_of(d.help);
	std::string see = "See " + text_of(d.name) + "(1).";
	if (help.empty() || help.back() != '\n')
		return "help does not end in a newline";
	if (help.find(see) == std::string::npos)
		return "help does not name \"" + see + "\"";
	return "";
}

// What is wrong with a verdict form, or "": it starts with its verdict,
// names the process ({pid}, which the tests' rows read back), is one line,
// and names only known placeholders.
std::string form_problem(const char *field, const char *value, const char *verdict,
    bool more_allowed)
{
	std::string form = text_of(value);
	std::string quoted = std::string(field) + " \"" + form + "\"";
	if (!starts_with(form, verdict))
		return quoted + " does not start \"" + verdict + "\"";
	if (form.find("{pid}") == std::string::npos)
		return quoted + " does not name {pid}";
	if (form.find_first_of("\n\t") != std::string::npos)
		return quoted + " is not one line";
	std::string why = placeholder_problem(form, more_allowed);
	return why.empty() ? "" : quoted + " " + why;
}

std::string ok_form_problem(const check_declaration &d, size_t)
{
	// {more}: what the run could not check, where the platform refuses a
	// part of it altogether.
	return form_problem("ok_form", d.ok_form, "OK: ", true);
}

std::string fail_form_problem(const check_declaration &d, size_t)
{
	return form_problem("fail_form", d.fail_form, "FAIL: ", true);
}

std::string failing_arguments_problem(const check_declaration &d, size_t)
{
	std::vector<std::string> failing = words_of(text_of(d.failing_arguments));
	std::vector<std::string> arguments = words_of(text_of(d.arguments));
	if (failing.size() != arguments.size())
		return "failing_arguments \"" + text_of(d.failing_arguments) + "\" are " +
		    std::to_string(failing.size()) + ", arguments \"" + text_of(d.arguments) +
		    "\" " + std::to_string(arguments.size());
	for (const std::string &w : failing)
		if (w.find_first_not_of("0123456789") != std::string::npos)
			return "failing argument \"" + w + "\" is not a number";
	return "";
}

std::string threads_problem(const check_declaration &d, size_t)
{
	return d.threads > 0 ? "" : "threads is " + std::to_string(d.threads);
}

std::string roles_problem(const check_declaration &d, size_t)
{
	if (d.launcher == nullptr)
		return "no launcher";
	if (d.verifier == nullptr)
		return "no verifier";
	if ((d.needs & ~unsigned(needs_ptrace | needs_robust_futexes)) != 0)
		return "needs " + std::to_string(d.needs) + ", more than any check_needs";
	return "";
}

std::string manual_problem(const check_declaration &d, size_t)
{
	return fs::exists(manual_path(d)) ? "" : "no manual page " + manual_path(d);
}

const field_case field_cases[] = {
	{ "Name", name_problem },
	{ "Summary", summary_problem },
	{ "Arguments", arguments_problem },
	{ "Help", help_problem },
	{ "OkForm", ok_form_problem },
	{ "FailForm", fail_form_problem },
	{ "FailingArguments", failing_arguments_problem },
	{ "Threads", threads_problem },
	{ "Roles", roles_problem },
	{ "ManualPage", manual_problem },
};

// A row: the declaration at that place in the list of checks, and a case.
struct declaration_row {
	size_t at;
	const field_case *field;
};

std::string declaration_name(size_t at)
{
	std::string name = text_of(check_list[at]->name);
	for (char &ch : name)
		if (ch == '-')
			ch = '_';
	return name.empty() ? "check_" + std::to_string(at + 1) : name;
}

void PrintTo(const declaration_row &row, std::ostream *os)
{
	*os << declaration_name(row.at) << " " << row.field->name;
}

std::vector<declaration_row> declaration_rows()
{
	std::vector<declaration_row> rows;
	for (size_t at = 0; at < check_count; at++)
		for (const field_case &f : field_cases)
			rows.push_back({ at, &f });
	return rows;
}

class DeclarationTest : public testing::TestWithParam<declaration_row> {};

TEST_P(DeclarationTest, IsSetAndWellFormed)
{
	EXPECT_EQ(GetParam().field->problem(*check_list[GetParam().at], GetParam().at), "");
}

INSTANTIATE_TEST_SUITE_P(Fields, DeclarationTest, testing::ValuesIn(declaration_rows()),
    [](const testing::TestParamInfo<declaration_row> &info) {
	    return declaration_name(info.param.at) + "_" + info.param.field->name;
    });

// The list holds every check the build made, no more and no fewer.
TEST(DeclarationListTest, EveryListedCheckIsDeclaredInOrder)
{
	std::vector<std::string> declared;
	for (size_t i = 0; i < check_count; i++)
		declared.push_back(text_of(check_list[i]->name));
	EXPECT_EQ(declared, listed_names());
	EXPECT_FALSE(declared.empty());
}

// A manual page's argument of a macro line, read as roff reads it: a quoted
// argument (with "" for a quote) or a word, its escapes put as the text
// they stand for.
struct roff_argument {
	std::string text;
	bool quoted;
};

// The arguments of a macro line (".BI ..."), or why they cannot be read.
std::vector<roff_argument> roff_arguments(const std::string &line, std::string &why)
{
	std::vector<roff_argument> args;
	size_t at = line.find(' ');
	while (at != std::string::npos && at < line.size()) {
		while (at < line.size() && line[at] == ' ')
			at++;
		if (at >= line.size())
			break;
		roff_argument a = { "", line[at] == '"' };
		std::string raw;
		if (a.quoted) {
			for (at++; at < line.size(); at++) {
				if (line[at] == '"' && at + 1 < line.size() && line[at + 1] == '"')
					raw += '"', at++;
				else if (line[at] == '"')
					break;
				else
					raw += line[at];
			}
			at++;
		} else {
			size_t end = line.find(' ', at);
			raw = line.substr(at, end == std::string::npos ? end : end - at);
			at = end;
		}
		for (size_t i = 0; i < raw.size(); i++) {
			if (raw[i] != '\\') {
				a.text += raw[i];
				continue;
			}
			static const std::pair<const char *, const char *> escapes[] = {
				{ "\\-", "-" }, { "\\(dq", "\"" }, { "\\(aq", "'" }, { "\\e", "\\" },
				{ "\\&", "" }, { "\\|", "" },
			};
			bool known = false;
			for (const auto &[escape, text] : escapes)
				if (!known && raw.compare(i, strlen(escape), escape) == 0) {
					a.text += text;
					i += strlen(escape) - 1;
					known = true;
				}
			if (!known) {
				why = "an escape this test does not read: " + raw.substr(i, 4);
				return {};
			}
		}
		args.push_back(a);
	}
	return args;
}

// A sentence as its literal text and its numbers: each number a
// placeholder, whatever letter or name stands for it, so that the man page's
// "T" and the declaration's "{thread}" read alike.
const char number_mark = '#';

std::string manual_skeleton(const std::vector<roff_argument> &args)
{
	std::string out;
	for (const roff_argument &a : args)
		out += a.quoted ? a.text : std::string(1, number_mark);
	return out;
}

std::string declared_skeleton(const std::string &form)
{
	// The page states the sentence a run gives where it checked every
	// part: no {more}.
	return form_with(form, [](const std::string &name) {
		return name == "more" ? std::string() : std::string(1, number_mark);
	});
}

// The section of a page from ".SH NAME" to the next section.
std::vector<std::string> section_of(const std::string &page, const std::string &section)
{
	std::vector<std::string> lines;
	std::istringstream in(page);
	bool inside = false;
	for (std::string line; std::getline(in, line);) {
		if (starts_with(line, ".SH "))
			inside = line == ".SH " + section;
		else if (inside)
			lines.push_back(line);
	}
	return lines;
}

// The OK sentence the page's OUTPUT section states: the one line there
// whose text starts "OK: ", as its arguments. why says what is wrong with
// the page where there is not exactly one.
std::vector<roff_argument> stated_ok_sentence(const check_declaration &d, std::string &why)
{
	std::string page = read_file(manual_path(d));
	std::vector<std::vector<roff_argument>> found;
	for (const std::string &line : section_of(page, "OUTPUT")) {
		if (!starts_with(line, ".B"))
			continue;
		std::string unread;
		std::vector<roff_argument> args = roff_arguments(line, unread);
		std::string text;
		for (const roff_argument &a : args)
			text += a.text;
		if (!starts_with(text, "OK: "))
			continue;
		if (!unread.empty()) {
			why = manual_path(d) + ": " + line + ": " + unread;
			return {};
		}
		found.push_back(args);
	}
	if (found.size() != 1) {
		why = manual_path(d) + " states " + std::to_string(found.size()) +
		    " OK sentences under OUTPUT, not one";
		return {};
	}
	return found[0];
}

// The page's sentence as a pattern: its quoted text literal, each bare
// letter a number.
std::string sentence_pattern(const std::vector<roff_argument> &args)
{
	static const std::regex special(R"([.^$|()\\[\]{}*+?])");
	std::string out;
	for (const roff_argument &a : args)
		out += a.quoted ? std::regex_replace(a.text, special, R"(\$&)") : "[0-9]+";
	return out;
}

std::string shown(const std::string &skeleton)
{
	return "\"" + skeleton + "\" (" + std::string(1, number_mark) + " a number)";
}

class ManualSentenceTest : public testing::TestWithParam<const check *> {};

// The check, started as a user starts it, writes the OK sentence its page
// states, and only that, on a platform where the guarantee holds.
TEST_P(ManualSentenceTest, CheckSaysThePagesOkSentence)
{
	const check &k = *GetParam();
	std::string why;
	std::vector<roff_argument> sentence = stated_ok_sentence(*k.declared, why);
	ASSERT_EQ(why, "");
	for (const roff_argument &a : sentence) {
		if (!a.quoted) {
			ASSERT_TRUE(std::regex_match(a.text, std::regex("[A-Za-z]+")))
			    << "the page's OK sentence has \"" << a.text << "\" where a number goes";
		}
	}

	child_spec job;
	job.file = k.native_program;
	job.argv = { job.file };
	job.timeout_ms = 60000;
	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << job.file << ": " << describe(r);
	EXPECT_TRUE(std::regex_match(r.err, std::regex(sentence_pattern(sentence) + "\n")))
	    << "expected one line matching " << sentence_pattern(sentence) << ", got:\n" << r.err;
	EXPECT_EQ(describe(r), "exit 0");
}

// The declared form is the page's sentence: the same text, a number where
// either names one.
TEST_P(ManualSentenceTest, DeclaredOkFormIsThePagesSentence)
{
	const check &k = *GetParam();
	std::string why;
	std::vector<roff_argument> sentence = stated_ok_sentence(*k.declared, why);
	ASSERT_EQ(why, "");
	EXPECT_EQ(shown(declared_skeleton(k.declared->ok_form)), shown(manual_skeleton(sentence)))
	    << "the declared ok_form, then the OK sentence of " << manual_path(*k.declared);
}

// The page's SYNOPSIS names the verifier's arguments as it is started with
// them: the declared arguments, and a verifier of one thread ID that ignores
// any more (which has no arguments_said) as "[ignored ...]".
TEST_P(ManualSentenceTest, SynopsisNamesTheDeclaredArguments)
{
	const check &k = *GetParam();
	const check_declaration &d = *k.declared;
	std::vector<std::string> synopsis = section_of(read_file(manual_path(d)), "SYNOPSIS");
	std::string stated;
	bool ignores_more = false;
	// The verifier's form: the program's name, then its arguments, up to
	// the next line break.
	bool in_form = false;
	for (const std::string &line : synopsis) {
		if (line == ".B " + text_of(d.name)) {
			in_form = true;
			stated.clear();
			continue;
		}
		if (!in_form)
			continue;
		if (starts_with(line, ".I ")) {
			std::string word = line.substr(3);
			for (char &ch : word)
				ch = char(toupper(static_cast<unsigned char>(ch)));
			stated += (stated.empty() ? "" : " ") + word;
		} else if (starts_with(line, ".RI [ ignored")) {
			ignores_more = true;
		} else {
			if (!stated.empty())
				break;
			in_form = false;
		}
	}
	EXPECT_EQ(stated, text_of(d.arguments)) << "the SYNOPSIS of " << manual_path(d);
	EXPECT_EQ(ignores_more, d.arguments_said == nullptr)
	    << "the SYNOPSIS of " << manual_path(d)
	    << (ignores_more ? " ignores more arguments, yet the check declares arguments_said"
			     : " names no ignored arguments, yet the check declares no arguments_said");
}

INSTANTIATE_TEST_SUITE_P(Checks, ManualSentenceTest, testing::ValuesIn(every_check()),
    check_test_name);

} // namespace
