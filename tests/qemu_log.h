// Reading qemu-user's system call log (QEMU_STRACE=1), where each logged call
// begins with the process ID of the emulated program.
#ifndef EXEC_CHECKS_TESTS_QEMU_LOG_H
#define EXEC_CHECKS_TESTS_QEMU_LOG_H

#include <ctype.h>

#include <initializer_list>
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

// Where qemu-user logged the last exec of process id (execveat, which the
// check tries first, or execve, by which it goes on where execveat answers
// ENOSYS, as under qemu-user), or npos: the launcher's re-exec, after which
// anything logged for the same ID is the new image's. (Between its
// attempts the launcher writes a note of the fallback on stderr, so a
// write after the first attempt is still the launcher's own.)
inline size_t find_logged_exec(const std::string &log, const std::string &id)
{
	size_t last = std::string::npos;
	for (const char *call : { "execve(", "execveat(" })
		for (size_t at = find_logged(log, id, call); at != std::string::npos;
		     at = find_logged(log, id, call, at + 1))
			if (last == std::string::npos || at > last)
				last = at;
	return last;
}

#endif
