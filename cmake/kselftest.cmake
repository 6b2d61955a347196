# SPDX-License-Identifier: MIT
#
# The checks as a collection of the kernel's selftests, for a machine or
# lab that already runs them with the kernel's own runner
# (run_kselftest.sh, kselftest/runner.sh):
#
#   cmake --install BUILD --component kselftest --prefix KSELFTEST_DIR
#
# puts this build's check programs and a settings file in
# KSELFTEST_DIR/exec-checks/, the collection's directory, and names each
# check in KSELFTEST_DIR/kselftest-list.txt as exec-checks:NAME, in suite
# order, as the selftests' own install does for each of its collections.
# A list that is already there (a tree the kernel's install made) keeps
# its other collections' lines: only this collection's are replaced, so
# that installing again leaves one line a check. The kernel's runner is not
# installed here; it comes with the kernel's tree.
#
# The runner reads status 4 (KSFT_SKIP) as SKIP, which is the checks'
# "does not apply here", 0 as ok and any other status as not ok; it gives
# each program the settings file's timeout, in seconds. Not part of a plain
# install or of the package.

set(EXEC_CHECKS_KSELFTEST_TIMEOUT 30 CACHE STRING
	"Seconds the kernel's selftest runner gives each check (the settings file's timeout)")
if(NOT EXEC_CHECKS_KSELFTEST_TIMEOUT MATCHES "^[1-9][0-9]*$")
	message(FATAL_ERROR "EXEC_CHECKS_KSELFTEST_TIMEOUT must be a whole number of seconds, "
		"not \"${EXEC_CHECKS_KSELFTEST_TIMEOUT}\"")
endif()

set(exec_checks_kselftest_collection exec-checks)
set(exec_checks_kselftest_dir ${PROJECT_BINARY_DIR}/kselftest)
file(WRITE ${exec_checks_kselftest_dir}/settings
	"timeout=${EXEC_CHECKS_KSELFTEST_TIMEOUT}\n")
set(exec_checks_kselftest_lines "")
foreach(program IN LISTS EXEC_CHECK_PROGRAMS)
	string(APPEND exec_checks_kselftest_lines "${exec_checks_kselftest_collection}:${program}\n")
endforeach()
file(WRITE ${exec_checks_kselftest_dir}/kselftest-list.txt "${exec_checks_kselftest_lines}")

install(TARGETS ${EXEC_CHECK_PROGRAMS}
	RUNTIME DESTINATION ${exec_checks_kselftest_collection}
	COMPONENT kselftest EXCLUDE_FROM_ALL)
install(FILES ${exec_checks_kselftest_dir}/settings
	DESTINATION ${exec_checks_kselftest_collection}
	COMPONENT kselftest EXCLUDE_FROM_ALL)
# The list is merged, not copied over: the lines of other collections stay,
# in their order, and this collection's follow them.
install(CODE "
	set(list \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/kselftest-list.txt\")
	set(kept \"\")
	if(EXISTS \"\${list}\")
		file(STRINGS \"\${list}\" lines)
		foreach(line IN LISTS lines)
			if(NOT line MATCHES \"^${exec_checks_kselftest_collection}:\")
				string(APPEND kept \"\${line}\\n\")
			endif()
		endforeach()
	endif()
	file(READ \"${exec_checks_kselftest_dir}/kselftest-list.txt\" ours)
	message(STATUS \"Listing: \${list}\")
	file(WRITE \"\${list}\" \"\${kept}\${ours}\")
	" COMPONENT kselftest EXCLUDE_FROM_ALL)
