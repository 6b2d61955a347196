/*
 * Passes the command line on; the traced child's re-executed image enters here again.
 */
#include "entry.h"

int main(int argc, char *argv[])
{
	exec_ptrace_check_main(argc, argv);
}
