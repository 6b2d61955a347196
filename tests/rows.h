// More ways to make a suite's rows from a table of cases (checks.h has the
// others): one table for several checks, and a table built at run time.
#ifndef EXEC_CHECKS_TESTS_ROWS_H
#define EXEC_CHECKS_TESTS_ROWS_H

#include <initializer_list>
#include <vector>

#include "checks.h"

// The same cases against each check of those names, which meet them alike.
template <typename Case>
std::vector<check_row<Case>> for_checks_named(std::initializer_list<const char *> names,
    const std::vector<Case> &cases)
{
	std::vector<check_row<Case>> rows;
	for (const char *name : names)
		for (const Case &c : cases)
			rows.push_back({ &check_named(name), c });
	return rows;
}

template <typename Case, size_t N>
std::vector<check_row<Case>> for_checks_named(std::initializer_list<const char *> names,
    const Case (&cases)[N])
{
	return for_checks_named(names, std::vector<Case>(cases, cases + N));
}

#endif
