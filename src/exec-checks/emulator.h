// Whether the runner runs under an emulator in user space that its runs
// would not get, and what it does about that.
#ifndef EXEC_CHECKS_EMULATOR_H
#define EXEC_CHECKS_EMULATOR_H

// How the runs of one program go where the runner is emulated.
struct emulated_start {
	// What to execute instead of the program, and its whole argument
	// vector (the emulator's command line with the program after it);
	// null where the program is started as it is.
	const char *file;
	char *const *argv;
	// Why no run of the program can start here, or null.
	const char *cannot;
	// What to say of it, once, before the plan, or null.
	const char *note;
};

// Into start, how the runs of the program at path (a file the kernel is to
// execute) go; all null where the runner is not emulated, or where its runs
// get the same emulator (binfmt_misc hands them to it). Looked up once for
// each program.
void emulated_start_of(const char *path, struct emulated_start *start);

#endif
