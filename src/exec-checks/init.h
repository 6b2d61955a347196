// What the runner does as the first process of a machine, or of a PID
// namespace: the /init of an initramfs.
#ifndef EXEC_CHECKS_INIT_H
#define EXEC_CHECKS_INIT_H

// Whether the runner is PID 1.
bool running_as_init();

// Makes the machine fit to run the checks: /proc mounted, /dev/null
// there, standard output on the console, and the kernel's messages kept
// off the console, where they would split the KTAP lines. Each step that
// fails is reported as a KTAP diagnostic; none stops the suite.
void prepare_as_init();

// Ends the suite as PID 1: the kernel panics when its init exits, so the
// runner syncs and powers the machine off instead (in a PID namespace that
// ends the namespace's init with SIGINT). Exits with status only where
// the power-off is refused.
[[noreturn]] void end_as_init(int status);

#endif
