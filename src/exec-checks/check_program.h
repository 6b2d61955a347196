#ifndef EXEC_CHECKS_CHECK_PROGRAM_H
#define EXEC_CHECKS_CHECK_PROGRAM_H

#include <stddef.h>

// Writes to path (size bytes) the file that runs the check called name: for
// now a program of that name in the runner's own directory. False, with
// errno set, where that directory cannot be told or the path does not fit.
bool check_program(const char *name, char *path, size_t size);

#endif
