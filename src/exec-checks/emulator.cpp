// An emulator in user space, started by hand on the runner's file, is the
// program the kernel executed; the file it emulates shows only in what the
// emulator makes up for it: /proc/self/exe, the path in the auxiliary
// vector, /proc/self/cmdline. What the emulator does not rewrite shows the
// kernel's view: the names under /proc/self opened relative to it, and a
// stat. A run is started by the kernel, though, which hands a file to an
// emulator only where a binfmt_misc entry matches the file: else it runs a
// file of its own processor natively, and refuses one of another (ENOEXEC,
// which an emulated fork and exec reports only as status 127). Either way
// the runs would say nothing about the emulator the user asked for, and
// the runner says so before its plan. A run of a file of this processor
// is started through the same command line instead, where that is
// qemu-user's (its program last, its options before it); a file that no
// run can start is not started, and each of its runs says why.

#include "emulator.h"

#include <ctype.h>
#include <dirent.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The emulator's own arguments kept for a run: more are not qemu-user's.
static const size_t max_emulator_args = 30;
// The head of a file that binfmt_misc matches a magic in (BINPRM_BUF_SIZE).
static const size_t head_size = 256;
static const char binfmt_dir[] = "/proc/sys/fs/binfmt_misc";

struct elf_id {
	unsigned char data; // ELFDATA2LSB or ELFDATA2MSB
	unsigned machine;
};

// The emulator the runner runs under, looked for once.
static struct {
	bool looked, present;
	char path[PATH_MAX]; // the file the kernel executed
	struct stat file, self; // it, and the runner's own file
	struct elf_id id, self_id; // the processors of each
	bool is_qemu_user;
	// Its command line before the program it was given.
	char *args[max_emulator_args];
	size_t arg_count;
} emulator;

// The kernel's and the emulator's command lines; args point into them.
static char kernel_line[32768], own_line[32768];

// The programs looked up, each with what its runs do.
struct program {
	char path[PATH_MAX];
	struct emulated_start start;
	char note[1024];
	char *argv[max_emulator_args + 2];
};
static struct program programs[32];
static size_t program_count;

static bool same_file(const struct stat *a, const struct stat *b)
{
	return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

// All of the file name at dir into buf (size bytes), NUL-terminated: its
// length, or -1 where it cannot be read whole.
static ssize_t read_whole(int dir, const char *name, char *buf, size_t size)
{
	int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	size_t length = 0;
	for (;;) {
		ssize_t n = read(fd, buf + length, size - 1 - length);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			close(fd);
			if (n < 0 || length == size - 1)
				return -1;
			buf[length] = '\0';
			return (ssize_t)length;
		}
		length += (size_t)n;
		if (length == size - 1) {
			close(fd);
			return -1;
		}
	}
}

// The NUL-separated arguments of a command line of length bytes into args
// (at most max): how many there are, or max + 1 where they do not fit.
static size_t split_args(char *line, size_t length, char **args, size_t max)
{
	size_t count = 0;

	for (size_t at = 0; at < length; at += strlen(line + at) + 1) {
		if (count == max)
			return max + 1;
		args[count++] = line + at;
	}
	return count;
}

// The processor an ELF header (length bytes of it) is for; false for what
// is no ELF file.
static bool elf_id_of(const unsigned char *head, size_t length, struct elf_id *id)
{
	if (length < 20 || memcmp(head, ELFMAG, SELFMAG) != 0)
		return false;
	id->data = head[EI_DATA];
	if (id->data == ELFDATA2LSB)
		id->machine = head[18] | (unsigned)head[19] << 8;
	else if (id->data == ELFDATA2MSB)
		id->machine = (unsigned)head[18] << 8 | head[19];
	else
		return false;
	return true;
}

// Up to head_size bytes of the file at dir/name, into head: how many.
static size_t read_head(int dir, const char *name, unsigned char *head)
{
	int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return 0;
	ssize_t n;
	while ((n = pread(fd, head, head_size, 0)) < 0 && errno == EINTR)
		;
	close(fd);
	return n > 0 ? (size_t)n : 0;
}

static void look_for_emulator()
{
	emulator.looked = true;
	const char *execfn = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
	int proc = open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC);
	if (proc < 0)
		return;
	// The file the kernel executed is not this one.
	bool other = execfn != nullptr && stat(execfn, &emulator.self) == 0 &&
	    fstatat(proc, "exe", &emulator.file, 0) == 0 &&
	    !same_file(&emulator.file, &emulator.self);
	ssize_t length = other ? readlinkat(proc, "exe", emulator.path, sizeof emulator.path - 1) : -1;
	if (length > 0)
		emulator.path[length] = '\0';
	// Its command line is the emulator's, and ends with the one it gave
	// this program (whose first argument the emulator may have chosen);
	// a file replaced since the start has the same line in both.
	ssize_t kernel_length = length > 0 ? read_whole(proc, "cmdline", kernel_line, sizeof kernel_line) : -1;
	ssize_t own_length = kernel_length > 0 ?
	    read_whole(AT_FDCWD, "/proc/self/cmdline", own_line, sizeof own_line) : -1;
	unsigned char head[head_size];
	size_t head_length = own_length > 0 ? read_head(proc, "exe", head) : 0;
	close(proc);
	if (head_length == 0 || !elf_id_of(head, head_length, &emulator.id))
		return;
	head_length = read_head(AT_FDCWD, execfn, head);
	if (!elf_id_of(head, head_length, &emulator.self_id))
		return;

	static char *kernel_args[max_emulator_args + 4096], *own_args[4096];
	const size_t kernel_max = sizeof kernel_args / sizeof *kernel_args;
	const size_t own_max = sizeof own_args / sizeof *own_args;
	size_t kernel_count = split_args(kernel_line, (size_t)kernel_length, kernel_args, kernel_max);
	size_t own_count = split_args(own_line, (size_t)own_length, own_args, own_max);
	if (kernel_count > kernel_max || own_count > own_max || own_count == 0 ||
	    kernel_count <= own_count || kernel_count - own_count > max_emulator_args)
		return;
	size_t before = kernel_count - own_count;
	for (size_t i = 1; i < own_count; i++)
		if (strcmp(kernel_args[before + i], own_args[i]) != 0)
			return;
	for (size_t i = 0; i < before; i++)
		emulator.args[i] = kernel_args[i];
	emulator.arg_count = before;
	const char *base = strrchr(emulator.path, '/');
	emulator.is_qemu_user = strncmp(base != nullptr ? base + 1 : emulator.path, "qemu-", 5) == 0;
	emulator.present = true;
}

// Two hex digits a byte, into bytes (at most size): how many, or 0 for
// what is not that.
static size_t parse_hex(const char *text, unsigned char *bytes, size_t size)
{
	size_t count = 0;

	for (; isxdigit((unsigned char)text[0]) && isxdigit((unsigned char)text[1]); text += 2) {
		if (count == size)
			return 0;
		char pair[3] = { text[0], text[1], '\0' };
		bytes[count++] = (unsigned char)strtoul(pair, nullptr, 16);
	}
	return *text == '\0' || *text == '\n' ? count : 0;
}

// Whether binfmt_misc's entry, as /proc shows it (text), hands the file at
// path, which begins with head (length bytes), to its interpreter; which
// it names into interpreter.
static bool entry_matches(char *text, const char *path, const unsigned char *head,
    size_t length, char *interpreter, size_t size)
{
	unsigned char magic[head_size], mask[head_size];
	size_t magic_size = 0, mask_size = 0, offset = 0;
	const char *extension = nullptr;
	bool enabled = false;

	interpreter[0] = '\0';
	for (char *line = strtok(text, "\n"); line != nullptr; line = strtok(nullptr, "\n")) {
		if (strcmp(line, "enabled") == 0)
			enabled = true;
		else if (strncmp(line, "interpreter ", 12) == 0) {
			if (snprintf(interpreter, size, "%s", line + 12) >= (int)size)
				interpreter[0] = '\0'; // of no use cut
		} else if (strncmp(line, "offset ", 7) == 0)
			offset = strtoul(line + 7, nullptr, 10);
		else if (strncmp(line, "magic ", 6) == 0)
			magic_size = parse_hex(line + 6, magic, sizeof magic);
		else if (strncmp(line, "mask ", 5) == 0)
			mask_size = parse_hex(line + 5, mask, sizeof mask);
		else if (strncmp(line, "extension .", 11) == 0)
			extension = line + 11;
	}
	if (!enabled)
		return false;
	if (extension != nullptr) {
		// As the kernel reads it: after the path's last dot.
		const char *dot = strrchr(path, '.');
		return dot != nullptr && strcmp(dot + 1, extension) == 0;
	}
	if (magic_size == 0 || offset > length || magic_size > length - offset ||
	    (mask_size != 0 && mask_size != magic_size))
		return false;
	for (size_t i = 0; i < magic_size; i++)
		if (((head[offset + i] ^ magic[i]) & (mask_size != 0 ? mask[i] : 0xff)) != 0)
			return false;
	return true;
}

// The entry of binfmt_misc that hands the file at path to an interpreter,
// if one does: its name and its interpreter.
static bool binfmt_entry_for(const char *path, const unsigned char *head, size_t length,
    char *name, size_t name_size, char *interpreter, size_t size)
{
	char text[4096];
	int dir_fd = open(binfmt_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dir_fd < 0)
		return false;
	if (read_whole(dir_fd, "status", text, sizeof text) < 0 ||
	    strncmp(text, "enabled", 7) != 0) {
		close(dir_fd);
		return false;
	}
	DIR *dir = fdopendir(dir_fd);
	if (dir == nullptr) {
		close(dir_fd);
		return false;
	}
	bool found = false;
	for (struct dirent *e; !found && (e = readdir(dir)) != nullptr;) {
		if (e->d_name[0] == '.' || strcmp(e->d_name, "status") == 0 ||
		    strcmp(e->d_name, "register") == 0 ||
		    read_whole(dirfd(dir), e->d_name, text, sizeof text) < 0)
			continue;
		found = entry_matches(text, path, head, length, interpreter, size);
		if (found && snprintf(name, name_size, "%s", e->d_name) >= (int)name_size)
			name[0] = '\0';
	}
	closedir(dir);
	return found;
}

// Whether the kernel's exec in process pid ran the file at path itself: the
// name it gives the process (its comm, set before the exec closes the
// descriptors marked close-on-exec) is that file's, where an emulator that
// follows execs would have made it run another program, itself.
static bool kernel_ran(pid_t pid, const char *path)
{
	char name[64], stat_text[512];
	snprintf(name, sizeof name, "/proc/%d/stat", (int)pid);
	if (read_whole(AT_FDCWD, name, stat_text, sizeof stat_text) < 0)
		return false;
	const char *base = strrchr(path, '/');
	base = base != nullptr ? base + 1 : path;
	// The kernel keeps 15 bytes of it.
	size_t length = strnlen(base, 15);
	const char *comm = strchr(stat_text, '(');
	return comm != nullptr && strncmp(comm + 1, base, length) == 0 && comm[1 + length] == ')';
}

// The error of an exec of the file at path, made as a run's would be: 0 if
// the kernel runs it (which is then ended at once), -1 where that cannot be
// found out or something else ran.
static int exec_error(const char *path)
{
	int report[2];
	if (pipe2(report, O_CLOEXEC) != 0)
		return -1;
	pid_t pid = fork();
	if (pid < 0) {
		close(report[0]);
		close(report[1]);
		return -1;
	}
	if (pid == 0) {
		// Whatever it is, it is to write nothing of the runner's.
		int null = open("/dev/null", O_RDWR);
		for (int fd = 0; fd <= 2; fd++) {
			if (null >= 0)
				dup2(null, fd);
			else
				close(fd);
		}
		char *args[] = { const_cast<char *>(path), const_cast<char *>("--version"), nullptr };
		execv(path, args);
		int error = errno;
		if (write(report[1], &error, sizeof error) != (ssize_t)sizeof error)
			_exit(126);
		_exit(127);
	}
	close(report[1]);
	int error = 0;
	ssize_t n;
	while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR)
		;
	close(report[0]);
	if (n != (ssize_t)sizeof error) {
		error = n == 0 && kernel_ran(pid, path) ? 0 : -1;
		kill(pid, SIGKILL);
	}
	while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
		;
	return error;
}

// Whether a kernel of the emulator's processor runs a file for this one.
static bool kernel_runs(const struct elf_id *host, const struct elf_id *file)
{
	static const struct {
		unsigned host, file;
	} compatible[] = {
		{ EM_X86_64, EM_386 }, { EM_AARCH64, EM_ARM }, { EM_PPC64, EM_PPC },
		{ EM_SPARCV9, EM_SPARC },
	};

	if (host->data != file->data)
		return false;
	if (host->machine == file->machine)
		return true;
	for (const auto &c : compatible)
		if (c.host == host->machine && c.file == file->machine)
			return true;
	return false;
}

// The program's note, formed as printf forms it (cut where it is longer).
static void set_note(struct program *p, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void set_note(struct program *p, const char *format, ...)
{
	va_list ap;

	va_start(ap, format);
	vsnprintf(p->note, sizeof p->note, format, ap);
	va_end(ap);
	p->start.note = p->note;
}

static void look_up(struct program *p)
{
	struct emulated_start *start = &p->start;
	unsigned char head[head_size];
	struct elf_id id;
	size_t length = read_head(AT_FDCWD, p->path, head);
	if (!elf_id_of(head, length, &id))
		return;

	char entry[256], interpreter[PATH_MAX];
	struct stat st;
	if (binfmt_entry_for(p->path, head, length, entry, sizeof entry, interpreter,
		sizeof interpreter)) {
		// Another emulator than the runner's, as far as can be seen
		// from here (one registered with F need not be in this root).
		if (stat(interpreter, &st) == 0 && !same_file(&st, &emulator.file)) {
			set_note(p, "exec-checks runs under %s, but "
			    "binfmt_misc's entry %s hands its runs to %s (exec-checks(1), "
			    "NOTES)", emulator.path, entry, interpreter);
		}
		return;
	}

	int error = exec_error(p->path);
	if (error == ENOEXEC) {
		// A file of the release is for the runner's processor: one
		// sentence for them all.
		bool like_this_file = id.data == emulator.self_id.data &&
		    id.machine == emulator.self_id.machine;
		set_note(p, "%s is for another processor: its runs "
		    "need binfmt_misc to hand them to an emulator, as exec-checks(1) "
		    "shows under NOTES", like_this_file ? "this file" : p->path);
		start->cannot = p->note;
		return;
	}
	// Where a file for another processor ran, something handed it to
	// an emulator that cannot be seen from here.
	if (error != 0 || !kernel_runs(&emulator.id, &id))
		return;
	if (emulator.is_qemu_user && access(emulator.path, X_OK) == 0) {
		for (size_t i = 0; i < emulator.arg_count; i++)
			p->argv[i] = emulator.args[i];
		p->argv[emulator.arg_count] = p->path;
		p->argv[emulator.arg_count + 1] = nullptr;
		start->file = emulator.path;
		start->argv = p->argv;
		set_note(p, "exec-checks runs under %s, which its runs "
		    "would not get: the kernel runs their file natively, as no "
		    "binfmt_misc entry hands it on; each run is started through it "
		    "instead, and a check's re-exec still runs natively (exec-checks(1), "
		    "NOTES)", emulator.path);
	} else {
		set_note(p, "exec-checks runs under %s, which its runs "
		    "would not get: the kernel runs their file natively, as no "
		    "binfmt_misc entry hands it on; they say nothing of it "
		    "(exec-checks(1), NOTES)", emulator.path);
	}
}

void emulated_start_of(const char *path, struct emulated_start *start)
{
	memset(start, 0, sizeof *start);
	if (!emulator.looked)
		look_for_emulator();
	if (!emulator.present || strlen(path) >= PATH_MAX)
		return;
	for (size_t i = 0; i < program_count; i++)
		if (strcmp(programs[i].path, path) == 0) {
			*start = programs[i].start;
			return;
		}
	if (program_count == sizeof programs / sizeof *programs)
		return;
	struct program *p = &programs[program_count++];
	strcpy(p->path, path);
	look_up(p);
	*start = p->start;
}
