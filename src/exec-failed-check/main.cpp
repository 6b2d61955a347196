/*
 * Passes the command line to a noreturn function, so main itself returns no status.
 */
#include "entry.h"

int main(int argc, char *argv[])
{
	exec_failed_check_main(argc, argv);
}
