// What the runner does as the first process of a machine, or of a PID
// namespace: the /init of an initramfs, or a container's first process.
#ifndef EXEC_CHECKS_INIT_H
#define EXEC_CHECKS_INIT_H

// Whether the runner is PID 1, of the machine or of a PID namespace: the
// reaper of every orphan, which no signal from its own namespace ends.
bool running_as_init();

// Whether the runner is the machine's init: PID 1 of the kernel's initial
// PID namespace, the one whose end powers the machine off. Only this one
// has init's duties below; the first process of a container (a PID
// namespace of its own) runs the suite and exits with its status, and
// touches nothing of the machine's. Asked before anything is mounted.
bool running_as_machine_init();

// Ends the console's line: the firmware may have left its last one open
// (a screen code with no newline), and a KTAP reader takes whatever comes
// before the version line on its line for a prefix of every line after.
void start_console_line();

// Makes the machine fit to run the checks: /proc mounted, /dev/null
// there, standard output on the console, and the kernel's messages kept
// off the console, where they would split the KTAP lines. Each step that
// fails is reported as a KTAP diagnostic; none stops the suite.
void prepare_as_init();

// Ends the suite as the machine's init: the kernel panics when its init
// exits, so the runner syncs and powers the machine off instead. Exits
// with status only where the power-off is refused.
[[noreturn]] void end_as_init(int status);

#endif
