/*
 * Hands the command line on to a call that never returns.
 */
#include "entry.h"

int main(int argc, char *argv[])
{
	exec_blocked_check_main(argc, argv);
}
