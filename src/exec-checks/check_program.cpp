// Where a check is: beside this file, or in it, whatever PATH or argv[0]
// say. The path the kernel executed (AT_EXECFN) names this file, relative to
// the directory the runner started in, and keeps the name it was started
// by, which an emulator's binfmt_misc registration may match by;
// /proc/self/exe, where it can be read, serves where that path is a bare
// name (as proot gives it).

#include "check_program.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

// This file's path, into self (PATH_MAX bytes).
static bool this_file(char *self)
{
	const char *execfn = reinterpret_cast<const char *>(getauxval(AT_EXECFN));

	if (execfn != nullptr && strchr(execfn, '/') != nullptr) {
		if (strlen(execfn) >= PATH_MAX) {
			errno = ENAMETOOLONG;
			return false;
		}
		strcpy(self, execfn);
		return true;
	}
	ssize_t length = readlink("/proc/self/exe", self, PATH_MAX - 1);
	if (length <= 0) {
		if (length == 0)
			errno = ENOENT;
		return false;
	}
	self[length] = '\0';
	return true;
}

bool check_program(const char *name, char *path, size_t size)
{
	char self[PATH_MAX];

	if (!this_file(self))
		return false;
	const char *slash = strrchr(self, '/');
	int written = snprintf(path, size, "%.*s/%s", (int)(slash - self), self, name);
	if (written < 0 || (size_t)written >= size) {
		errno = ENAMETOOLONG;
		return false;
	}
	if (access(path, X_OK) == 0)
		return true;
	if (strlen(self) >= size) {
		errno = ENAMETOOLONG;
		return false;
	}
	strcpy(path, self);
	return true;
}
