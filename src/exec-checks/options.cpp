// The command line: a few long options and the names of checks, read by
// hand so that every C library the runner is built with reads them alike.
// Anything the runner does not understand is a usage error with status 2,
// never a run: a harness that mistyped an option must not see a pass.

#include "checks.h"
#include "init.h"
#include "options.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char usage_text[] =
    "usage: exec-checks [--repeat N] [--jobs J] [--timeout SECONDS] [--junit FILE]\n"
    "                   [NAME...]\n"
    "       exec-checks --list[=names|table] | --help | --version\n"
    "\n"
    "Runs each check (all of them, or those NAMEd) in a child process of its\n"
    "own and writes the results on stdout as KTAP version 1.\n"
    "\n"
    "  --list               list the checks, one a line, with what each checks;\n"
    "                       =names: their names alone; =table: tab-separated\n"
    "                       fields for scripts (exec-checks(1))\n"
    "  --repeat N           run each check N times (default 1); one result each\n"
    "  --jobs J             run up to J checks at once (default 1)\n"
    "  --timeout SECONDS    time limit of each run (default 30), multiplied by\n"
    "                       EXEC_CHECKS_TIMEOUT_MUL or, without it, LTP_TIMEOUT_MUL\n"
    "  --junit FILE         also write the results to FILE as JUnit XML\n"
    "  --help               show this text\n"
    "  --version            show the version\n"
    "\n"
    "Exit status: 0 every check passed (some may be skipped), 1 a check failed\n"
    "or could not run, 4 every check was skipped, 2 a usage error.\n";

static void print_usage(FILE *stream)
{
	fputs(usage_text, stream);
}

void exit_after_output(int status)
{
	errno = 0;
	if (fflush(stdout) == 0 && !ferror(stdout))
		exit(status);
	// The error of the flush, if it was the flush that failed; an earlier
	// write's stdio only marked.
	if (errno != 0)
		fprintf(stderr, "exec-checks: cannot write standard output whole: %s\n",
		    strerror(errno));
	else
		fputs("exec-checks: cannot write standard output whole\n", stderr);
	_exit(1);
}

void show_help()
{
	print_usage(stdout);
	exit_after_output(0);
}

void show_version()
{
	printf("exec-checks %s\n", EXEC_CHECKS_VERSION);
	exit_after_output(0);
}

// After a usage error's message: status 2. The machine's init powers the
// machine off instead, since the kernel panics when its init exits, and a
// panic's lines could hide the message.
[[noreturn]] static void end_with_usage()
{
	print_usage(stderr);
	if (getpid() == 1 && running_as_machine_init())
		end_as_init(2);
	exit(2);
}

[[noreturn]] static void usage_error(const char *format, const char *what)
{
	fputs("exec-checks: ", stderr);
	fprintf(stderr, format, what);
	fputc('\n', stderr);
	end_with_usage();
}

// A whole decimal number from 1 to max, or a usage error naming option.
static long read_count(const char *option, const char *text, long max)
{
	char *end;

	errno = 0;
	long value = strtol(text, &end, 10);
	if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 ||
	    value < 1 || value > max) {
		fprintf(stderr, "exec-checks: %s needs a whole number from 1 to %ld, "
		    "not \"%s\"\n", option, max, text);
		end_with_usage();
	}
	return value;
}

// A positive number of seconds (or a positive multiplier), fractions
// allowed, or a usage error naming where it came from.
static double read_positive(const char *where, const char *text)
{
	char *end;

	errno = 0;
	double value = strtod(text, &end);
	// Only plain decimals: strtod also takes hexadecimal, "inf" and "nan".
	bool plain = strspn(text, "0123456789.") == strlen(text);
	if (!plain || end == text || *end != '\0' || errno != 0 ||
	    !isfinite(value) || value <= 0 || value > 1e6) {
		fprintf(stderr, "exec-checks: %s needs a positive number up to 1000000, "
		    "not \"%s\"\n", where, text);
		end_with_usage();
	}
	return value;
}

// The multiplier for slow platforms: the runner's own variable first, then
// LTP's, which users of emulators already set. An empty one is unset.
static double read_multiplier()
{
	static const char *const names[] = { "EXEC_CHECKS_TIMEOUT_MUL", "LTP_TIMEOUT_MUL" };

	for (const char *name : names) {
		const char *value = getenv(name);
		if (value != nullptr && *value != '\0')
			return read_positive(name, value);
	}
	return 1;
}

// The value of option at argv[*i]: after its '=' or the next argument.
static const char *option_value(int argc, char *argv[], int *i, const char *option)
{
	size_t length = strlen(option);
	const char *arg = argv[*i];

	if (arg[length] == '=')
		return arg + length + 1;
	if (*i + 1 >= argc)
		usage_error("%s needs a value", option);
	return argv[++*i];
}

// What --list[=FORM] asks for; any other FORM is a usage error.
static enum list_form read_list_form(const char *arg)
{
	const char *form = strchr(arg, '=');

	if (form == nullptr)
		return LIST_SUMMARIES;
	if (strcmp(form + 1, "names") == 0)
		return LIST_NAMES;
	if (strcmp(form + 1, "table") == 0)
		return LIST_TABLE;
	usage_error("--list takes names or table, not \"%s\"", form + 1);
}

// Whether argv[i] is option, alone or as option=value.
static bool is_option(const char *arg, const char *option, bool takes_value)
{
	size_t length = strlen(option);

	return strncmp(arg, option, length) == 0 &&
	    (arg[length] == '\0' || (takes_value && arg[length] == '='));
}

void parse_options(int argc, char *argv[], struct options *opts)
{
	opts->action = RUN_SUITE;
	opts->list = LIST_SUMMARIES;
	opts->repeat = 1;
	opts->jobs = 1;
	opts->base_timeout = 30;
	opts->junit = nullptr;
	opts->selected_count = 0;
	opts->selected = static_cast<const struct check_declaration **>(
	    calloc(check_count, sizeof *opts->selected));
	if (opts->selected == nullptr) {
		perror("calloc");
		exit(1);
	}

	bool names_only = false;
	for (int i = 1; i < argc; i++) {
		const char *arg = argv[i];
		if (!names_only && arg[0] == '-') {
			if (strcmp(arg, "--") == 0)
				names_only = true;
			else if (is_option(arg, "--help", false))
				opts->action = SHOW_HELP;
			else if (is_option(arg, "--version", false))
				opts->action = SHOW_VERSION;
			else if (is_option(arg, "--list", true)) {
				opts->action = LIST_CHECKS;
				opts->list = read_list_form(arg);
			}
			else if (is_option(arg, "--repeat", true))
				opts->repeat = read_count("--repeat",
				    option_value(argc, argv, &i, "--repeat"), 1000000);
			else if (is_option(arg, "--jobs", true))
				opts->jobs = read_count("--jobs",
				    option_value(argc, argv, &i, "--jobs"), 256);
			else if (is_option(arg, "--junit", true)) {
				opts->junit = option_value(argc, argv, &i, "--junit");
				if (*opts->junit == '\0')
					usage_error("%s needs a file name", "--junit");
			}
			else if (is_option(arg, "--timeout", true))
				opts->base_timeout = read_positive("--timeout",
				    option_value(argc, argv, &i, "--timeout"));
			else
				usage_error("unknown option %s", arg);
			continue;
		}
		const struct check_declaration *c = find_check(arg);
		if (c == nullptr)
			usage_error("no check is called \"%s\" (exec-checks --list names them)", arg);
		// A name given twice still runs once: a result per check.
		bool seen = false;
		for (size_t k = 0; k < opts->selected_count; k++)
			seen = seen || opts->selected[k] == c;
		if (!seen)
			opts->selected[opts->selected_count++] = c;
	}
	if (opts->selected_count == 0) {
		for (size_t k = 0; k < check_count; k++)
			opts->selected[k] = check_list[k];
		opts->selected_count = check_count;
	}
	// Only a run needs it: --help and --list work whatever it holds.
	opts->multiplier = opts->action == RUN_SUITE ? read_multiplier() : 1;
	opts->timeout = opts->base_timeout * opts->multiplier;
}
