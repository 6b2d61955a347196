// The frame every check shares: the choice of role by the command line,
// --help and --version, and the refusal of arguments that name nothing to
// check. A harness that probes a program with --help or --version must not
// read the answer as a verdict: as a thread ID, "--help" would parse as 0
// and say FAIL, which looks like a broken kernel.

#include "common/check.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/old_threads.h"
#include "common/report.h"

[[noreturn]] static void show_help(const struct check_declaration *c)
{
	printf("usage: %s\n       %s %s\n       %s --help | --version\n\n%s",
	    c->name, c->name, c->arguments, c->name, c->help);
	exit(fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1);
}

[[noreturn]] static void show_version(const struct check_declaration *c)
{
	printf("%s %s\n", c->name, EXEC_CHECK_VERSION);
	exit(fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1);
}

const char *argument_name(const struct check_declaration *c, int at, int *length)
{
	const char *word = c->arguments + strspn(c->arguments, " ");

	for (int i = 1; i < at && *word != '\0'; i++) {
		word += strcspn(word, " ");
		word += strspn(word, " ");
	}
	if (*word == '\0')
		return nullptr;
	*length = static_cast<int>(strcspn(word, " "));
	return word;
}

// The argument count the verifier takes, argv[0] included.
static int argument_count(const struct check_declaration *c)
{
	int count = 1, length;

	while (argument_name(c, count, &length) != nullptr)
		count++;
	return count;
}

// A role ends the process itself; one that returned is a defect of the
// check, which must never read as a pass.
[[noreturn]] static void role_returned()
{
	abort();
}

void run_check(const struct check_declaration *c, int argc, char *argv[])
{
	running_check = c;
	program_name = c->name;
	if (argc == 1) {
		c->launcher(argv);
		role_returned();
	}
	if (argc == 2 && strcmp(argv[1], "--help") == 0)
		show_help(c);
	if (argc == 2 && strcmp(argv[1], "--version") == 0)
		show_version(c);
	// Anything but what the launcher hands over (or an empty vector,
	// which older kernels still deliver) leaves nothing to compare,
	// which is neither a pass nor a mismatch. A verifier of one thread
	// ID reads the first and leaves any others.
	if (c->arguments_said == nullptr && argc < 2)
		could_not_run("no thread ID argument (argument count %d): %s", argc,
		    nothing_to_check);
	if (c->arguments_said != nullptr && argc != argument_count(c))
		could_not_run("expected no arguments or %s (argument count %d): %s",
		    c->arguments_said, argc, nothing_to_check);
	// Whatever the verifier is to find, a thread of the old image still
	// there is a broken exec, and its verdict must not come first.
	refuse_old_threads();
	c->verifier(argc, argv);
	role_returned();
}
