# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST): prints why each
# skipped test was skipped, which ctest's own summary leaves out unless run
# with -V. Each test that skips appends its name and reason to LOG.
#   cmake -DLOG=<build>/Testing/skipped.log -P report-skips.cmake
if(EXISTS "${LOG}")
	file(STRINGS "${LOG}" lines)
	foreach(line IN LISTS lines)
		message(NOTICE "skipped: ${line}")
	endforeach()
endif()
