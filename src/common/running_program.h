#ifndef EXEC_CHECK_RUNNING_PROGRAM_H
#define EXEC_CHECK_RUNNING_PROGRAM_H

// The file to re-execute to run this same program again: the one the kernel
// started for this image where it says so, else argv0.
const char *running_program(const char *argv0);

#endif
