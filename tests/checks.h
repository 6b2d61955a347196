// The checks under test, as rows of one table: every suite runs each of its
// cases against each check it applies to. The rows are made from the
// checks' declarations (src/checks.list), so a check enters every suite by
// being declared, and a suite's own tables name a check only for what is
// that check's alone.
#ifndef EXEC_CHECKS_TESTS_CHECKS_H
#define EXEC_CHECKS_TESTS_CHECKS_H

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct check_declaration;

struct check {
	const char *name;
	// The native build, from CMake; program_path() says which build a
	// run uses.
	const char *native_program;
	// The OK and FAIL lines (without their newlines) as regular
	// expressions whose groups are the IDs they name.
	const char *ok_form;
	const char *fail_form;
	// Any FAIL line of its verifier, each ID a group.
	const char *any_fail_form;
	// Whether an OK line's first two groups name a pass of this check, and
	// which of them is the process ID the check ran as.
	std::function<bool(const std::string &first, const std::string &second)> ok_groups_agree;
	int ok_pid_group;
	// What an OK line for a process pid (itself a pattern) looks like.
	std::function<std::string(const std::string &pid)> ok_pattern;
	// Verifier arguments that must make it say FAIL wherever it runs (0
	// is never a thread ID), and the group of the FAIL line that names
	// the process it ran as.
	std::vector<std::string> failing_args;
	int fail_pid_group;
	// A tracer's "first line of the FAIL verdict" for those arguments.
	const char *fail_prefix;
	// What the launcher writes on stdout before its exec, and before its
	// first probe of its own IDs.
	const char *progress;
	const char *before_first_probe;
	// What the check says when started with no argument at all.
	const char *no_arguments;
	// Whether the check traces a child of its own with ptrace, which a
	// process that is traced already (strace -f) or an emulator without
	// ptrace does not let it do: there it skips, with status 4.
	bool traces_child = false;
	// Whether it needs robust futexes, which an emulator that answers
	// set_robust_list with ENOSYS (qemu-user) lacks: there it skips, with
	// status 4.
	bool uses_robust_futexes = false;
	// The declaration the row is made from.
	const check_declaration *declared = nullptr;
};

// The one line a check that traces its child writes where PTRACE_SEIZE
// fails with reason (strerror's text), with status 4 and nothing on stdout.
std::string ptrace_skip_line(const check &c, const std::string &reason);

// The one line a check that needs robust futexes writes where
// set_robust_list answers ENOSYS, with status 4 and nothing on stdout.
std::string robust_futex_skip_line(const check &c);

// Every check, in the order their tests are listed.
const std::vector<check> &checks();
// The check of that name; the tests name only checks that exist.
const check &check_named(const std::string &name);

// A check's name as a test name can carry it (exec_tid_check).
std::string test_name_of(const check &c);

inline void PrintTo(const check &c, std::ostream *os)
{
	*os << c.name;
}

// The process ID that line (without its newline) names if it is c's OK
// line, or "".
std::string ok_verdict_pid(const check &c, const std::string &line);
// The process ID the verifier ran as if line is c's FAIL line for its
// failing_args, or "".
std::string failing_verdict_pid(const check &c, const std::string &line);

// A declared form ("OK: ... {pid}") with each {name} replaced by
// value_of(name).
std::string form_with(const std::string &form,
    const std::function<std::string(const std::string &name)> &value_of);

// text with each "{check}" replaced by the check's name, for table rows
// written once for every check.
std::string for_check(const check &c, const std::string &text);

// The line a check writes on stdout, after its progress lines, before its
// exec by path where execveat answers ENOSYS ("{check}" for its name, as
// for_check fills in).
inline constexpr char exec_by_path_note[] =
    "{check}: note: execveat answers ENOSYS here: the re-exec runs the file by its path, "
    "and the exec of a descriptor was not exercised\n";
// What a check says on stdout after its progress lines where execveat
// answers ENOSYS, as under qemu-user: exec-failed-check first that its
// failing files went by their names in /proc/self/fd, then every check
// that its re-exec went by path (exec-identity-check twice, once for each
// of its rounds' re-execs, unless first_only: where only the first image
// is emulated, and the next runs natively).
inline std::string without_execveat_notes(const check &c, bool first_only = false)
{
	std::string notes = c.name == std::string("exec-failed-check") ?
	    "{check}: note: execveat answers ENOSYS here: each file whose exec must fail is "
	    "executed by its name in /proc/self/fd, and the failed exec of a descriptor was "
	    "not exercised\n" : "";
	if (c.name == std::string("exec-identity-check") && !first_only)
		notes += exec_by_path_note;
	return for_check(c, notes + exec_by_path_note);
}

// The same under proot, which loses an image started through a descriptor.
inline constexpr char proot_exec_by_path_note[] =
    "{check}: note: traced by proot, which loses an image started through a descriptor: "
    "the re-exec runs the file by its path\n";

// One case of a suite's table, against one check.
template <typename Case>
struct check_row {
	const check *of;
	Case c;
};

template <typename Case>
void PrintTo(const check_row<Case> &row, std::ostream *os)
{
	*os << row.of->name << " " << row.c.name;
}

// The check a test's parameter runs: the check itself, or a row's.
inline const check &check_of(const check *c)
{
	return *c;
}

template <typename Case>
const check &check_of(const check_row<Case> &row)
{
	return *row.of;
}

// Every case against every check: a table written once for all of them.
template <typename Case, size_t N>
std::vector<check_row<Case>> for_every_check(const Case (&cases)[N])
{
	std::vector<check_row<Case>> rows;
	for (const check &k : checks())
		for (const Case &c : cases)
			rows.push_back({ &k, c });
	return rows;
}

// Every case against every check but the one of that name, for a table
// whose cases that check meets in a form of its own.
template <typename Case, size_t N>
std::vector<check_row<Case>> for_every_check_but(const char *name, const Case (&cases)[N])
{
	std::vector<check_row<Case>> rows;
	for (const check &k : checks())
		if (k.name != std::string(name))
			for (const Case &c : cases)
				rows.push_back({ &k, c });
	return rows;
}

// A table of cases for the one check of that name.
template <typename Case, size_t N>
std::vector<check_row<Case>> for_check_named(const char *name, const Case (&cases)[N])
{
	std::vector<check_row<Case>> rows;
	for (const Case &c : cases)
		rows.push_back({ &check_named(name), c });
	return rows;
}

template <typename Case>
std::vector<check_row<Case>> operator+(std::vector<check_row<Case>> a,
    const std::vector<check_row<Case>> &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// Names a row by its check and its case: exec_tid_check_OwnId.
template <typename Case>
std::string row_name(const testing::TestParamInfo<check_row<Case>> &info)
{
	return test_name_of(*info.param.of) + "_" + info.param.c.name;
}

// Names a test that runs once per check by the check.
std::string check_test_name(const testing::TestParamInfo<const check *> &info);

// Every check, as the values of a suite that runs once per check.
std::vector<const check *> every_check();

#endif
