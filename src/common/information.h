#ifndef EXEC_CHECK_INFORMATION_H
#define EXEC_CHECK_INFORMATION_H

// The name that begins every report of a check that could not run and its
// --version line: the check's own, which its entry sets before anything
// else runs (one file may hold several checks).
extern const char *program_name;

// Whether arg, as a program's one argument, asks for its usage or version
// (--help, --version) rather than being a thread ID to check.
bool is_information_request(const char *arg);

// Writes the usage text or "NAME VERSION" on standard output and ends the
// process: status 0, or 1 if the text could not be written.
[[noreturn]] void show_information(const char *arg, const char *usage);

#endif
