// exec-nonleader-check: when a thread other than the main thread calls
// execv, does the kernel end every other thread, the main thread included,
// and go on in the new image as the main thread, with the process ID?
//
// With no arguments the program is the launcher; the image it re-executes
// gets the main thread's ID and the exec'ing thread's former ID and is the
// verifier.

#include "launcher.h"
#include "verifier.h"

int main(int argc, char *argv[])
{
	if (argc == 1)
		run_nonleader_launcher(argv);
	run_nonleader_verifier(argc, argv);
}
