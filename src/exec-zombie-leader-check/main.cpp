/*
 * Hands the command line to the check, which never returns.
 */
#include "entry.h"

int main(int argc, char *argv[])
{
	exec_zombie_leader_check_main(argc, argv);
}
