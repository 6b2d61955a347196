// The tests' rows, made from the checks' declarations (check_list[], built
// from src/checks.list): a check added there is a row of every table here
// with nothing written for it under tests/. The patterns are built by this
// file's own reading of the forms, not by the program's matcher, so that a
// fault in one is not the other's too.
#include "checks.h"

#include <stdio.h>
#include <stdlib.h>

#include <deque>
#include <regex>

#include "common/check.h"

namespace {

// Each check's native build, by name: written by the build from its list of
// programs (tests/CMakeLists.txt).
const struct {
	const char *name, *path;
} native_programs[] = {
#include "check_programs.inc"
};

const char *native_program_of(const char *name)
{
	for (const auto &p : native_programs)
		if (std::string(p.name) == name)
			return p.path;
	fprintf(stderr, "the build names no program for the declared check %s\n", name);
	abort();
}

// The rows hold C strings, as the tables that read them were written for;
// the text they point to lives here as long as the tests do.
// A declaration's text, or "" where a field is missing: the declaration
// test (declaration_test.cpp) says which, and the rows are made all the
// same.
std::string text_of(const char *s)
{
	return s == nullptr ? std::string() : std::string(s);
}

const char *kept(const std::string &text)
{
	static std::deque<std::string> texts;
	texts.push_back(text);
	return texts.back().c_str();
}

// A form read as literal text and placeholders: "{pid}", "{more}".
struct form_part {
	std::string text;
	bool placeholder;
};

std::vector<form_part> parts_of(const std::string &form)
{
	std::vector<form_part> parts;
	size_t at = 0;
	while (at < form.size()) {
		size_t open = form.find('{', at);
		size_t close = open == std::string::npos ? open : form.find('}', open);
		if (close == std::string::npos) {
			parts.push_back({ form.substr(at), false });
			break;
		}
		if (open > at)
			parts.push_back({ form.substr(at, open - at), false });
		parts.push_back({ form.substr(open + 1, close - open - 1), true });
		at = close + 1;
	}
	return parts;
}

std::string regex_quoted(const std::string &text)
{
	static const std::regex special(R"([.^$|()\\[\]{}*+?])");
	return std::regex_replace(text, special, R"(\$&)");
}

// What stands for a {more} in a FAIL line: "; " and the rest, or nothing.
const char *const more_pattern = R"((?:; [^\n]*)?)";

// The form as a regular expression: literal text quoted, each placeholder
// what value_of says (a pattern).
template <typename Value>
std::string pattern_of(const std::string &form, Value value_of)
{
	std::string out;
	for (const form_part &p : parts_of(form))
		out += p.placeholder ? value_of(p.text) : regex_quoted(p.text);
	return out;
}

std::vector<std::string> words_of(const std::string &text)
{
	std::vector<std::string> words;
	std::string word;
	for (const char *p = text.c_str();; p++) {
		if (*p == ' ' || *p == '\0') {
			if (!word.empty())
				words.push_back(word);
			word.clear();
			if (*p == '\0')
				break;
		} else {
			word += *p;
		}
	}
	return words;
}

// A FAIL form's placeholders that the failing arguments fill: the main
// thread's ID is the first, the exec'ing thread's former ID the second.
std::string failing_value(const std::string &name, const std::vector<std::string> &args)
{
	if (name == "main" && !args.empty())
		return args[0];
	if (name == "thread" && args.size() > 1)
		return args[1];
	return "";
}

// An OK form's groups are its {pid}s and {thread}s, in the order it names
// them; every other ID is a number, not a group.
bool is_ok_group(const std::string &name)
{
	return name == "pid" || name == "thread";
}

std::vector<std::string> ok_groups(const std::string &form)
{
	std::vector<std::string> groups;
	for (const form_part &p : parts_of(form))
		if (p.placeholder && is_ok_group(p.text))
			groups.push_back(p.text);
	return groups;
}

bool some_id(const std::string &id)
{
	return !id.empty() && id.find_first_not_of('0') != std::string::npos;
}

// Whether the first two groups of an OK line (of a form whose groups are
// those named) name a pass: the same process wherever it is named, and an
// exec'ing thread that was another thread than the main one. No thread and
// no process has an ID of 0.
bool groups_agree(const std::vector<std::string> &names, const std::string &first,
    const std::string &second)
{
	if (names.size() < 2)
		return some_id(first);
	if (names[0] == names[1])
		return some_id(first) && first == second;
	// One is the exec'ing thread, the other the process.
	return some_id(first) && some_id(second) && first != second;
}

check row_of(const check_declaration &d)
{
	check k;
	k.name = kept(text_of(d.name));
	k.native_program = native_program_of(k.name);
	k.declared = &d;

	const std::string ok_form = text_of(d.ok_form);
	const std::vector<std::string> groups = ok_groups(ok_form);
	std::string ok = pattern_of(ok_form, [](const std::string &name) {
		if (name == "more")
			return std::string(more_pattern);
		return is_ok_group(name) ? std::string(R"((\d+))") : std::string(R"(\d+)");
	});
	// A form that names one ID still has a second group, an empty one,
	// for ok_groups_agree's second argument.
	if (groups.size() < 2)
		ok += "()";
	k.ok_form = kept(ok);
	k.ok_groups_agree = [groups](const std::string &first, const std::string &second) {
		return groups_agree(groups, first, second);
	};
	k.ok_pid_group = 0;
	for (size_t i = 0; i < groups.size() && k.ok_pid_group == 0; i++)
		if (groups[i] == "pid")
			k.ok_pid_group = int(i) + 1;
	k.ok_pattern = [ok_form](const std::string &pid) {
		return pattern_of(ok_form, [&pid](const std::string &name) {
			if (name == "more")
				return std::string(more_pattern);
			return name == "pid" ? pid : std::string("[0-9]+");
		});
	};

	k.failing_args = words_of(text_of(d.failing_arguments));
	const std::vector<std::string> args = k.failing_args;
	const std::string fail_form = text_of(d.fail_form);
	int group = 0;
	k.fail_pid_group = 0;
	k.fail_form = kept(pattern_of(fail_form, [&](const std::string &name) {
		if (name == "more")
			return std::string(more_pattern);
		std::string value = failing_value(name, args);
		if (!value.empty())
			return regex_quoted(value);
		group++;
		if (name == "pid" && k.fail_pid_group == 0)
			k.fail_pid_group = group;
		return std::string(R"((\d+))");
	}));
	k.any_fail_form = kept(pattern_of(fail_form, [](const std::string &name) {
		return std::string(name == "more" ? more_pattern : R"((\d+))");
	}));
	std::string prefix;
	for (const form_part &p : parts_of(fail_form)) {
		std::string value = p.placeholder ? failing_value(p.text, args) : p.text;
		if (value.empty())
			break;
		prefix += value;
	}
	k.fail_prefix = kept(prefix);

	std::string progress;
	for (int i = 0; i < d.threads; i++)
		progress += "Creating thread " + std::to_string(i) + "\n";
	k.progress = kept(progress);
	k.before_first_probe = d.probes_after_start ? k.progress : "";
	// As run_check refuses an empty argument vector.
	k.no_arguments = kept(std::string(k.name) + ": " +
	    (d.arguments_said == nullptr ? std::string("no thread ID argument")
					 : "expected no arguments or " + std::string(d.arguments_said)) +
	    " (argument count 0): nothing to check\n");
	k.traces_child = (d.needs & needs_ptrace) != 0;
	k.uses_robust_futexes = (d.needs & needs_robust_futexes) != 0;
	return k;
}

} // namespace

const std::vector<check> &checks()
{
	static const std::vector<check> table = [] {
		std::vector<check> rows;
		for (size_t i = 0; i < check_count; i++)
			rows.push_back(row_of(*check_list[i]));
		return rows;
	}();
	return table;
}

const check &check_named(const std::string &name)
{
	for (const check &c : checks())
		if (name == c.name)
			return c;
	// A test table that names no check is a defect of the tests.
	fprintf(stderr, "no check named %s is declared (src/checks.list)\n", name.c_str());
	abort();
}

std::string test_name_of(const check &c)
{
	std::string name = c.name;
	for (char &ch : name)
		if (ch == '-')
			ch = '_';
	return name;
}

std::string ok_verdict_pid(const check &c, const std::string &line)
{
	std::smatch m;
	if (!std::regex_match(line, m, std::regex(c.ok_form)))
		return "";
	return c.ok_groups_agree(m[1].str(), m[2].str()) ? m[c.ok_pid_group].str() : "";
}

std::string failing_verdict_pid(const check &c, const std::string &line)
{
	std::smatch m;
	return std::regex_match(line, m, std::regex(c.fail_form)) ? m[c.fail_pid_group].str() : "";
}

std::string ptrace_skip_line(const check &c, const std::string &reason)
{
	return std::string(c.name) + ": does not apply here: PTRACE_SEIZE of a child: " +
	    reason + "\n";
}

std::string robust_futex_skip_line(const check &c)
{
	return std::string(c.name) + ": does not apply here: set_robust_list answers "
	    "ENOSYS: the platform has no robust futexes\n";
}

std::string form_with(const std::string &form,
    const std::function<std::string(const std::string &name)> &value_of)
{
	std::string out;
	for (const form_part &p : parts_of(form))
		out += p.placeholder ? value_of(p.text) : p.text;
	return out;
}

std::string for_check(const check &c, const std::string &text)
{
	std::string out = text;
	const std::string token = "{check}";
	for (size_t at; (at = out.find(token)) != std::string::npos;)
		out.replace(at, token.size(), c.name);
	return out;
}

std::string check_test_name(const testing::TestParamInfo<const check *> &info)
{
	return test_name_of(*info.param);
}

std::vector<const check *> every_check()
{
	std::vector<const check *> all;
	for (const check &c : checks())
		all.push_back(&c);
	return all;
}
