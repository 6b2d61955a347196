#ifndef EXEC_ZOMBIE_LEADER_CHECK_ENTRY_H
#define EXEC_ZOMBIE_LEADER_CHECK_ENTRY_H

// exec-zombie-leader-check as a whole, given its command line: with no
// arguments the launcher, with --help or --version that, and otherwise the
// verifier.
[[noreturn]] void exec_zombie_leader_check_main(int argc, char *argv[]);

#endif
