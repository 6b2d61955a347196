// exec-tid-check: does the kernel keep the thread ID of a main thread that
// calls execv while other threads of its process are alive?
//
// With no arguments the program is the launcher; the image it re-executes
// gets the launcher's thread ID as its one argument and is the verifier.

#include "launcher.h"
#include "verifier.h"

int main(int argc, char *argv[])
{
	if (argc == 1)
		run_launcher(argv);
	run_verifier(argc, argv);
}
