// exec-checks: runs the suite's checks, each in a process of its own with a
// time limit, and reports them as KTAP version 1 with kselftest's exit
// statuses, for test farms, CI and the /init of a test image.
//
// The file holds every check too: started by a check's name (a link to it),
// or told by the runner which check to be, it is that check, with that
// check's command line and output.

#include <stdlib.h>
#include <unistd.h>

#include "checks.h"
#include "options.h"
#include "suite.h"

int main(int argc, char *argv[])
{
	struct options opts;
	const struct check_declaration *as = check_to_be(argc > 0 ? argv[0] : nullptr);

	if (as != nullptr) {
		// Single-threaded still: the re-exec inherits it.
		set_check_identity(as->name, getpid());
		run_check(as, argc, argv);
	}
	// The runner: a stale value is none of its business, nor its runs'.
	clear_check_identity();

	parse_options(argc, argv, &opts);
	switch (opts.action) {
	case SHOW_HELP:
		show_help();
	case SHOW_VERSION:
		show_version();
	case LIST_CHECKS:
		list_checks(opts.list);
	case RUN_SUITE:
		break;
	}
	run_suite(&opts);
}
