// The pipe every image of a run inherits, which shows the winner a second
// image wherever it ran (images.h says why).

#include "exec-race-check/images.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/report.h"

// Names the pipe's read end and write end, in decimal, one blank between.
static const char images_variable[] = "EXEC_RACE_CHECK_IMAGES";

// How long the winner waits for another holder of the pipe to let go. A
// second image that runs at once, or some tens of milliseconds later, has
// reported and ended well within it; one that holds on longer is a FAIL
// all the same.
static const int other_holders_wait_ms = 1000;

// The ends as the verifier found them; -1 where none was handed down.
static int read_end = -1, write_end = -1;

// fd, moved above the standard descriptors where the launcher was started
// with one of them closed: there the pipe would take the progress lines or
// the verdict.
static int above_standard(int fd)
{
	if (fd > STDERR_FILENO)
		return fd;
	int moved = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
	if (moved < 0)
		die("fcntl");
	close(fd);
	return moved;
}

void hand_down_image_pipe()
{
	int ends[2];
	char names[32];

	// Without close-on-exec: every image must hold both ends.
	if (pipe2(ends, 0) != 0)
		die("pipe2");
	ends[0] = above_standard(ends[0]);
	ends[1] = above_standard(ends[1]);
	snprintf(names, sizeof names, "%d %d", ends[0], ends[1]);
	// Before any other thread runs, as setenv needs.
	if (setenv(images_variable, names, 1) != 0)
		die("setenv");
}

// A descriptor number at text, or -1; *end is where it stops.
static int parse_descriptor(const char *text, char **end)
{
	errno = 0;
	long fd = strtol(text, end, 10);
	if (*end == text || errno != 0 || fd < 0 || fd > INT_MAX)
		return -1;
	return static_cast<int>(fd);
}

// Whether the two descriptors are the two ends of one pipe.
static bool one_pipe(int read_fd, int write_fd)
{
	struct stat r, w;

	return read_fd != write_fd && fstat(read_fd, &r) == 0 && fstat(write_fd, &w) == 0 &&
	    S_ISFIFO(r.st_mode) && r.st_dev == w.st_dev && r.st_ino == w.st_ino;
}

void mark_image()
{
	// Started by hand with three IDs, there is no launcher, and so no
	// rival image to look for.
	const char *names = getenv(images_variable);
	if (names == nullptr)
		return;
	char *end;
	int r = parse_descriptor(names, &end);
	int w = r < 0 || *end != ' ' ? -1 : parse_descriptor(end + 1, &end);
	if (w < 0 || *end != '\0')
		could_not_run("%s=\"%s\" names no pipe: %s", images_variable, names,
		    nothing_was_checked);
	// An exec that dropped them would leave nothing to see a second image
	// by, and the numbers free for anything else.
	if (!one_pipe(r, w))
		could_not_run("descriptors %d and %d, the pipe that %s names, are not "
		    "the two ends of one pipe: the exec did not keep them: %s", r, w,
		    images_variable, nothing_was_checked);
	// One byte for this image; a write this small is all or nothing.
	if (write(w, "i", 1) != 1)
		die("write");
	read_end = r;
	write_end = w;
}

void require_one_image(int32_t racer_tid, int32_t main_tid)
{
	if (write_end < 0)
		return;
	if (close(write_end) != 0)
		die("close");
	// No events asked for: poll says only that no write end is left
	// (POLLHUP), not that there is something to read, which there is.
	struct pollfd hang_up = { read_end, 0, 0 };
	int ready;
	while ((ready = poll(&hang_up, 1, other_holders_wait_ms)) < 0 && errno == EINTR)
		;
	if (ready < 0)
		die("poll");
	if (ready == 0)
		fail("of two execs at once, thread %d's runs as Parent PID %d beside another "
		    "process that still holds the pipe each image of its run inherits, not "
		    "alone", racer_tid, main_tid);
	if ((hang_up.revents & POLLHUP) == 0)
		could_not_run("poll of the pipe each image inherits answered %#x, not a "
		    "hang-up: %s", static_cast<unsigned>(hang_up.revents), nothing_was_checked);
	// Every mark is in the pipe now: one read takes them all.
	char marks[64];
	ssize_t got;
	while ((got = read(read_end, marks, sizeof marks)) < 0 && errno == EINTR)
		;
	if (got < 0)
		die("read");
	if (got == 0)
		fail("of two execs at once, thread %d's runs as Parent PID %d beside another "
		    "image of its run, which took its mark, not alone", racer_tid, main_tid);
	if (got > 1)
		fail("of two execs at once, thread %d's runs as Parent PID %d beside another "
		    "image of its run (%zd started in all), not alone", racer_tid, main_tid, got);
}
