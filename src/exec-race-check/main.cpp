/*
 * Runs the check alone, passing its command line on unchanged.
 */
#include "entry.h"

int main(int argc, char *argv[])
{
	// Never returns: the exit status is set in there.
	exec_race_check_main(argc, argv);
}
