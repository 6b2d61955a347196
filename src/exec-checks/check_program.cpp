// Where a check is: beside this file, or in it, whatever PATH or argv[0]
// say; and how its runs are started. The path the kernel executed
// (AT_EXECFN) names this file, relative to the directory the runner started
// in, and keeps the name it was started by, which an emulator's binfmt_misc registration may match by;
// /proc/self/exe, where it can be read, serves where that path is a bare
// name (as proot gives it).

#include "check_program.h"
#include "emulator.h"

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

// The runner's name, which a release's files carry with a suffix.
static const char runner_name[] = "exec-checks";

// Writes dir (of dir_length bytes), a slash, name and suffix to path (size
// bytes), and says whether that is an executable file. False with ENAMETOOLONG
// where it does not fit, with the error of access otherwise.
static bool program_at(const char *dir, int dir_length, const char *name,
    const char *suffix, char *path, size_t size)
{
	int written = snprintf(path, size, "%.*s/%s%s", dir_length, dir, name, suffix);
	if (written < 0 || (size_t)written >= size) {
		errno = ENAMETOOLONG;
		return false;
	}
	return access(path, X_OK) == 0;
}

bool check_program(const char *name, char *path, size_t size)
{
	char self[PATH_MAX];

	if (!this_file(self))
		return false;
	const char *slash = strrchr(self, '/');
	int dir_length = (int)(slash - self);
	// Named as a release names its runner: its check files bear the same
	// suffix ("-VERSION-ARCH").
	const char *suffix = slash + 1 + strlen(runner_name);
	if (strncmp(slash + 1, runner_name, strlen(runner_name)) == 0 && suffix[0] == '-' &&
	    suffix[1] != '\0') {
		if (program_at(self, dir_length, name, suffix, path, size))
			return true;
		if (errno == ENAMETOOLONG)
			return false;
	}
	if (program_at(self, dir_length, name, "", path, size))
		return true;
	if (errno == ENAMETOOLONG)
		return false;
	if (strlen(self) >= size) {
		errno = ENAMETOOLONG;
		return false;
	}
	strcpy(path, self);
	return true;
}

bool check_start_of(const char *name, struct check_start *start)
{
	if (!check_program(name, start->path, sizeof start->path))
		return false;
	struct emulated_start emulated;
	emulated_start_of(start->path, &emulated);
	start->own_argv[0] = const_cast<char *>(name);
	start->own_argv[1] = nullptr;
	start->file = emulated.file != nullptr ? emulated.file : start->path;
	start->argv = emulated.argv != nullptr ? emulated.argv : start->own_argv;
	start->cannot = emulated.cannot;
	start->note = emulated.note;
	return true;
}

const char *new_start_note(const char *name)
{
	static const char *said[64];
	static size_t said_count;
	struct check_start start;

	if (!check_start_of(name, &start) || start.note == nullptr)
		return nullptr;
	for (size_t i = 0; i < said_count; i++)
		if (strcmp(said[i], start.note) == 0)
			return nullptr;
	if (said_count < sizeof said / sizeof *said)
		said[said_count++] = start.note;
	return start.note;
}
