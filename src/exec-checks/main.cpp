// exec-checks: runs the suite's checks, each in a process of its own with a
// time limit, and reports them as KTAP version 1 with kselftest's exit
// statuses, for test farms, CI and the /init of a test image.

#include "checks.h"
#include "options.h"
#include "suite.h"

int main(int argc, char *argv[])
{
	struct options opts;

	parse_options(argc, argv, &opts);
	switch (opts.action) {
	case SHOW_HELP:
		show_help();
	case SHOW_VERSION:
		show_version();
	case LIST_CHECKS:
		list_checks();
	case RUN_SUITE:
		break;
	}
	run_suite(&opts);
}
