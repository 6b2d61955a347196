// How the image that won the race knows that no other image ran, wherever
// the other would run: beside it, as its child, in a process that is not
// its child, at once or later.
//
// The launcher makes a pipe whose ends are not closed on exec, so that every
// image of the run inherits both, and names them in the environment, which
// every image inherits too. Every image, first of all, writes one byte into
// the pipe. The winner, once its own checks hold, closes its write end and
// waits, for a bounded time, until no process holds one: then every byte
// any image wrote is in the pipe, and there must be one, its own.
//
// Why that is sound: the pipe is new when the launcher makes it, so no other
// process holds it, and the launcher starts no process; a process comes to
// hold an end only by inheriting it (a fork, a clone without shared files,
// an exec) from one that holds it. So an image that runs in another process
// holds the write end, as does the process made to run it until its exec.
// A correct exec leaves one holder, the winner's process: the other threads
// of the old image shared its descriptor table, and the exec waited for
// them to end. Any other holder is a second image or a process made for one,
// and the winner either outwaits it, and then finds its byte, or does not,
// and says so. The hang-up comes only when the last write end is closed, and
// every byte written before is read after it, so a second image that has
// already ended is found as surely as one that still runs, and one that runs
// later than the wait is a holder still. It takes a pipe, write, poll and
// read: neither /proc nor anything that qemu-user lacks.
#ifndef EXEC_RACE_CHECK_IMAGES_H
#define EXEC_RACE_CHECK_IMAGES_H

#include <stdint.h>

// The launcher: makes the pipe every image inherits, and names it in the
// environment. Called before any other thread starts.
void hand_down_image_pipe();

// The verifier, before anything else: where the launcher handed down its
// pipe, marks this image there.
void mark_image();

// The verifier, after its other checks: where the launcher handed down its
// pipe, ends the process with a FAIL naming racer_tid's image, which runs as
// Parent PID main_tid, unless it was the one image that started.
void require_one_image(int32_t racer_tid, int32_t main_tid);

#endif
