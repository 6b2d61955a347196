// Where a check's program is: beside the runner, in the directory of the
// file that is running, whatever PATH or argv[0] say. The kernel's link
// /proc/self/exe names that file; without /proc (an initramfs before it is
// mounted, a sandbox) the path the kernel executed, AT_EXECFN, still does,
// relative to the directory the runner started in.

#include "check_program.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

bool check_program(const char *name, char *path, size_t size)
{
	char self[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);

	if (length > 0) {
		self[length] = '\0';
	} else {
		const char *execfn = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
		if (execfn == nullptr || *execfn == '\0') {
			errno = ENOENT;
			return false;
		}
		if (strlen(execfn) >= sizeof self) {
			errno = ENAMETOOLONG;
			return false;
		}
		strcpy(self, execfn);
	}

	char *slash = strrchr(self, '/');
	int written = slash == nullptr
	    ? snprintf(path, size, "./%s", name)
	    : snprintf(path, size, "%.*s/%s", (int)(slash - self), self, name);
	if (written < 0 || (size_t)written >= size) {
		errno = ENAMETOOLONG;
		return false;
	}
	return true;
}
