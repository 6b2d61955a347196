// Reads what strace -f -o FILE wrote, one event per line, with each call that
// another thread's event cut in two rejoined.
#ifndef EXEC_CHECKS_TESTS_STRACE_LOG_H
#define EXEC_CHECKS_TESTS_STRACE_LOG_H

#include <string>
#include <vector>

struct strace_event {
	long pid;
	std::string call;        // the call as strace wrote it, rejoined
	bool unfinished = false; // another thread's event cut it short here
	bool resumed = false;    // the end of a call that was cut short
};

// An exec made by a thread that is not the main thread starts under the
// caller's ID and ends under the main thread's, after strace's
// "+++ superseded by execve in pid N +++" for the main thread; that end is
// rejoined with its start too.
std::vector<strace_event> read_strace_log(const std::string &path);

// Whether call is the start of an exec: of a path (execve) or of a
// descriptor (execveat), which a check makes where it can.
bool is_exec_call(const std::string &call);

// The strace options that trace both exec calls and hold each thread's
// first exec for a second, so that every sleeper has reached its sleep by
// then however loaded the machine is.
extern const char *const exec_calls_held;

#endif
