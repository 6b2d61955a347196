// The verdicts of the program under test, for tests that run either check:
// each child-process library is built for one program and knows its lines.
#ifndef EXEC_TID_CHECK_TESTS_VERDICT_H
#define EXEC_TID_CHECK_TESTS_VERDICT_H

#include <string>

// A regular expression for the OK line (without its newline) of a check
// run as the process whose ID pid (a regular expression too) matches.
std::string ok_verdict_pattern(const std::string &pid);

#endif
