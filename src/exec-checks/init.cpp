// The runner as /init: nothing has mounted /proc, /dev may be empty and
// the console may be missing from the standard descriptors. As the first
// process of a container it is PID 1 too, but the machine is not its own.

#include "init.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/klog.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// klogctl's action that sets the console log level: only messages more
// urgent than the level reach the console, so 1 leaves just KERN_EMERG.
static const int console_level_action = 8;
static const int quiet_console_level = 1;

// The inode number of the kernel's initial PID namespace, the same on
// every kernel since Linux 3.8; every other PID namespace has another.
static const ino_t initial_pid_namespace = 0xEFFFFFFCU;

bool running_as_init()
{
	return getpid() == 1;
}

// What a procfs, proc (a directory descriptor, or AT_FDCWD with "/proc/"
// as prefix), says of this process's PID namespace: 1 the initial one,
// 0 another, -1 nothing (no procfs there). A procfs with no pid entry in
// ns/ is of a kernel without PID namespaces, which has only the initial;
// one that refuses to show it confines the runner, as no machine's init
// is confined.
static int initial_by_procfs(int proc, const char *prefix)
{
	char path[32];
	struct stat st;

	snprintf(path, sizeof path, "%sself/ns/pid", prefix);
	if (fstatat(proc, path, &st, 0) == 0)
		return st.st_ino == initial_pid_namespace;
	if (errno != ENOENT)
		return 0;
	snprintf(path, sizeof path, "%sself", prefix);
	return fstatat(proc, path, &st, 0) == 0 ? 1 : -1;
}

// A procfs of this process's PID namespace that is mounted nowhere (Linux
// 5.2 and later): no process sees it, and it is gone when closed. -1 with
// errno where the kernel makes none.
static int detached_procfs()
{
#ifdef SYS_fsopen
	// The kernel's values of the flags, which not every C library names.
	const unsigned fsopen_cloexec = 1, fsconfig_cmd_create = 6, fsmount_cloexec = 1;
	int fs = (int)syscall(SYS_fsopen, "proc", fsopen_cloexec);
	if (fs < 0)
		return -1;
	int mounted = -1;
	if (syscall(SYS_fsconfig, fs, fsconfig_cmd_create, nullptr, nullptr, 0) == 0)
		mounted = (int)syscall(SYS_fsmount, fs, fsmount_cloexec, 0);
	int error = errno;
	close(fs);
	errno = error;
	return mounted;
#else
	errno = ENOSYS;
	return -1;
#endif
}

// PID 1 is the machine's init if its PID namespace is the initial one.
// /proc tells where it is mounted (in a container, or by unshare -fp
// without --mount-proc, the machine's /proc still names this process's
// namespace). Where none is, as for an initramfs's /init, mounting one
// would be to do an init's duty before knowing it is one; a procfs made
// and never mounted tells instead. Where the kernel refuses that for
// want of privilege, the runner is no machine's init, which has every
// privilege. Only a kernel that cannot make one at all (before Linux 5.2,
// or one without procfs) leaves a weaker sign: in the initial namespace,
// process 2 is the kernel's thread starter, started in no session;
// nothing else has no session but a process that joined a container
// from outside it, and the first process of a fresh one has no process 2.
bool running_as_machine_init()
{
	if (!running_as_init())
		return false;
	int initial = initial_by_procfs(AT_FDCWD, "/proc/");
	if (initial >= 0)
		return initial == 1;
	int proc = detached_procfs();
	if (proc >= 0) {
		initial = initial_by_procfs(proc, "");
		close(proc);
		if (initial >= 0)
			return initial == 1;
	} else if (errno != ENOSYS && errno != ENODEV) {
		return false;
	}
	return getsid(2) == 0;
}

static void diagnose(const char *call)
{
	printf("# %s: %s\n", call, strerror(errno));
}

// A file system of type on dir, unless dir already holds probe.
static void mount_unless_there(const char *type, const char *dir, const char *probe)
{
	struct stat st;

	if (stat(probe, &st) == 0)
		return;
	if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
		diagnose("mkdir");
		return;
	}
	if (mount(type, dir, type, 0, nullptr) != 0)
		diagnose(type);
}

void start_console_line()
{
	fputc('\n', stdout);
}

void prepare_as_init()
{
	mount_unless_there("proc", "/proc", "/proc/self");
	mount_unless_there("devtmpfs", "/dev", "/dev/null");

	// An initramfs without /dev/console starts init with no standard
	// descriptors; give the missing ones the console, now that /dev has
	// one, so that the KTAP and the checks' output are seen.
	for (int fd = 0; fd <= 2; fd++)
		if (fcntl(fd, F_GETFD) < 0) {
			int console = open("/dev/console", O_RDWR);
			if (console >= 0 && console != fd) {
				dup2(console, fd);
				close(console);
			}
		}

	if (klogctl(console_level_action, nullptr, quiet_console_level) != 0)
		diagnose("klogctl");
	fflush(stdout);
}

void end_as_init(int status)
{
	fflush(stdout);
	sync();
	reboot(RB_POWER_OFF);
	// Refused (a sandbox that has no power-off): its exit ends only the
	// sandbox, which hands the status on.
	diagnose("reboot");
	fflush(stdout);
	exit(status);
}
