// The runner as /init: nothing has mounted /proc, /dev may be empty and
// the console may be missing from the standard descriptors.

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
#include <unistd.h>

// klogctl's action that sets the console log level: only messages more
// urgent than the level reach the console, so 1 leaves just KERN_EMERG.
static const int console_level_action = 8;
static const int quiet_console_level = 1;

bool running_as_init()
{
	return getpid() == 1;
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
	// Refused (no CAP_SYS_BOOT): a container's init, whose exit only ends
	// the container.
	diagnose("reboot");
	fflush(stdout);
	exit(status);
}
