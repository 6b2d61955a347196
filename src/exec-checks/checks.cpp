// Which check the file is to be, and the list of checks for --list. The
// checks themselves are declared in their own folders; their OK lines are
// matched by their declared forms (common/report.h), and an OK line counts
// only if it names the process the runner started: a line about some other
// process (a wrapper that forked, an exec that ran the new image elsewhere)
// says nothing about the run that was asked for.

#include "checks.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

const char check_identity_variable[] = "EXEC_CHECKS_AS";
static const char identity_setter_variable[] = "EXEC_CHECKS_AS_BY";

void set_check_identity(const char *name, pid_t by)
{
	char number[24];

	snprintf(number, sizeof number, "%d", (int)by);
	if (setenv(check_identity_variable, name, 1) != 0 ||
	    setenv(identity_setter_variable, number, 1) != 0) {
		perror("setenv");
		exit(1);
	}
}

void clear_check_identity()
{
	unsetenv(check_identity_variable);
	unsetenv(identity_setter_variable);
}

// The check the variable names, if this process set it (before its
// re-exec, which keeps the process ID) or its parent did (the runner, or a
// check that forked the child that makes the exec); null otherwise.
static const struct check_declaration *named_by_variable()
{
	const char *as = getenv(check_identity_variable);
	const char *by = getenv(identity_setter_variable);

	if (as == nullptr || by == nullptr)
		return nullptr;
	char *end;
	long setter = strtol(by, &end, 10);
	if (end == by || *end != '\0' || setter <= 0 ||
	    (setter != (long)getpid() && setter != (long)getppid()))
		return nullptr;
	return find_check(as);
}

// The check whose name path's last part is, or null.
static const struct check_declaration *check_at(const char *path)
{
	if (path == nullptr)
		return nullptr;
	const char *name = strrchr(path, '/');
	return find_check(name != nullptr ? name + 1 : path);
}

const struct check_declaration *check_to_be(const char *argv0)
{
	const struct check_declaration *c = named_by_variable();

	// argv[0] first, as busybox reads it (a binfmt_misc registration may
	// have needed the file itself to be named otherwise); then the path
	// the kernel executed, for a link started with an argv[0] of the
	// caller's choosing.
	if (c == nullptr)
		c = check_at(argv0);
	if (c == nullptr)
		c = check_at(reinterpret_cast<const char *>(getauxval(AT_EXECFN)));
	return c;
}

void list_checks(enum list_form form)
{
	size_t width = 0;

	for (size_t i = 0; i < check_count; i++)
		if (strlen(check_list[i]->name) > width)
			width = strlen(check_list[i]->name);
	for (size_t i = 0; i < check_count; i++) {
		const struct check_declaration *c = check_list[i];
		switch (form) {
		case LIST_NAMES:
			puts(c->name);
			break;
		case LIST_TABLE:
			// One field a property, tab-separated, none empty:
			// what the shell harnesses know of a check without
			// running it.
			printf("%s\t%d\t%s\t%s\t%s\t%s\n", c->name, c->threads,
			    (c->needs & needs_ptrace) != 0 ? "ptrace" :
			    (c->needs & needs_robust_futexes) != 0 ? "robust-futexes" : "-",
			    c->failing_arguments, c->ok_form, c->summary);
			break;
		case LIST_SUMMARIES:
			// Names first and padded, so that the first field of
			// each line is the name to pass back.
			printf("%-*s  %s\n", (int)width, c->name, c->summary);
			break;
		}
	}
	exit_after_output(0);
}
