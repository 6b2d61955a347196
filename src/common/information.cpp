// --help and --version. A harness that probes a program with them must not
// read the answer as a verdict: as a thread ID, "--help" would parse as 0
// and say FAIL, which looks like a broken kernel.

#include "information.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const char *program_name = "exec-checks";

bool is_information_request(const char *arg)
{
	return strcmp(arg, "--help") == 0 || strcmp(arg, "--version") == 0;
}

void show_information(const char *arg, const char *usage)
{
	if (strcmp(arg, "--version") == 0)
		printf("%s %s\n", program_name, EXEC_CHECK_VERSION);
	else
		fputs(usage, stdout);
	exit(fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1);
}
