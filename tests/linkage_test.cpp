// The program needs nothing at run time but the C library: each check pays
// for loading one shared library, not the C++ run time as well.

#include <gtest/gtest.h>

#include <regex>

#include "child.h"

namespace {

// A sanitized program needs the sanitizer runtimes as well: not a build this
// holds for.
#ifndef EXEC_CHECKS_SANITIZED
class LinkageTest : public testing::TestWithParam<const check *> {};

TEST_P(LinkageTest, NeedsOnlyTheCLibrary)
{
	if (!have_tool("readelf"))
		SKIP_OR_FAIL("readelf is not installed: cannot read the dynamic section");
	child_result r = run_on_path({ "readelf", "-d", program_path(*GetParam()) });
	ASSERT_EQ(describe(r), "exit 0") << "could not run readelf:\n" << r.err;

	static const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
	std::string libraries;
	for (std::sregex_iterator it(r.out.begin(), r.out.end(), needed), end; it != end; ++it)
		if ((*it)[1] != "libc.so.6")
			libraries += " " + (*it)[1].str();
	EXPECT_EQ(libraries, "") << "needed besides libc.so.6:" << libraries;
}

INSTANTIATE_TEST_SUITE_P(Checks, LinkageTest, testing::ValuesIn(every_check()),
    check_test_name);
#endif

} // namespace
