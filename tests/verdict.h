// The verdicts of the program under test, for tests that run either check:
// each child-process library is built for one program and knows its lines.
#ifndef EXEC_TID_CHECK_TESTS_VERDICT_H
#define EXEC_TID_CHECK_TESTS_VERDICT_H

#include <string>
#include <vector>

// The name of the check under test.
const char *check_name();

// The process ID that line (without its newline) names if it is an OK line
// of the program under test, or "".
std::string ok_verdict_pid(const std::string &line);

// A regular expression for the OK line (without its newline) of a check
// run as the process whose ID pid (a regular expression too) matches.
std::string ok_verdict_pattern(const std::string &pid);

// Verifier arguments that must make it say FAIL wherever it runs: 0 is never
// a thread ID.
std::vector<std::string> failing_verifier_args();

// The process ID the verifier ran as if line is its FAIL line for those
// arguments, or "".
std::string failing_verdict_pid(const std::string &line);

#endif
