#ifndef EXEC_CHECKS_CHECK_PROGRAM_H
#define EXEC_CHECKS_CHECK_PROGRAM_H

#include <stddef.h>

// Writes to path (size bytes) the file that runs the check called name: a
// program or link of that name beside this file, as an installation lays
// them out, else this very file, which holds every check and is told which
// one to be. False, with errno set, where this file cannot be told or the
// path does not fit.
bool check_program(const char *name, char *path, size_t size);

#endif
