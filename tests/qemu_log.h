// Reading qemu-user's system call log (QEMU_STRACE=1), where each logged call
// begins with the process ID of the emulated program.
#ifndef EXEC_CHECKS_TESTS_QEMU_LOG_H
#define EXEC_CHECKS_TESTS_QEMU_LOG_H

#include <ctype.h>

#include <string>

// Where qemu-user logged call for process id at or after from, or npos.
// Lines of concurrent threads may run together, so a logged call need not
// start a line; it must not follow another digit.
inline size_t find_logged(const std::string &log, const std::string &id, const char *call,
    size_t from = 0)
{
	const std::string what = id + " " + call;
	for (size_t at = log.find(what, from); at != std::string::npos;
	     at = log.find(what, at + 1))
		if (at == 0 || !isdigit(static_cast<unsigned char>(log[at - 1])))
			return at;
	return std::string::npos;
}

// Where qemu-user logged the first exec of process id (execveat, which the
// check tries first, or execve), or npos.
inline size_t find_logged_exec(const std::string &log, const std::string &id)
{
	size_t by_path = find_logged(log, id, "execve(");
	size_t by_descriptor = find_logged(log, id, "execveat(");
	return by_path < by_descriptor ? by_path : by_descriptor;
}

#endif
