/*
 * Hands the whole command line to exec_tid_check_main, declared never to return.
 */
#include "entry.h"

int main(int argc, char *argv[])
{
	exec_tid_check_main(argc, argv);
}
