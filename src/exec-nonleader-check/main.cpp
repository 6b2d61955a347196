/*
 * Passes the command line to a noreturn function, so main needs no return.
 */
#include "entry.h"

int main(int argc, char *argv[])
{
	exec_nonleader_check_main(argc, argv);
}
