/*
 * Hands the command line to exec_signals_check_main, which does not return.
 */
#include "entry.h"

int main(int argc, char *argv[])
{
	exec_signals_check_main(argc, argv);
}
