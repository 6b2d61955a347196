# SPDX-License-Identifier: MIT
# Read by cpack (CPACK_PROJECT_CONFIG_FILE), when the build has written its
# table of checks: the package description, made from the checks' own
# summaries, so that a check added to the suite is described with no edit
# here. What the suite checks comes first, then each check, in suite order.
include(${CMAKE_CURRENT_LIST_DIR}/check-table.cmake)
exec_checks_read_table(${CPACK_EXEC_CHECK_TABLE})

# TEXT as lines of at most 72 columns, for Debian's description, whose
# lines lintian holds to 80: the first begun with FIRST, the others with
# INDENT.
function(exec_checks_wrap text first indent out)
	string(ASCII 31 unit)
	string(REPLACE ";" "${unit}" text "${text}")
	string(REPLACE " " ";" words "${text}")
	set(lines "")
	set(line "${first}")
	set(empty TRUE)
	foreach(word IN LISTS words)
		string(LENGTH "${line} ${word}" length)
		if(empty)
			string(APPEND line "${word}")
			set(empty FALSE)
		elseif(length GREATER 72)
			string(APPEND lines "${line}\n")
			set(line "${indent}${word}")
		else()
			string(APPEND line " ${word}")
		endif()
	endforeach()
	string(REPLACE "${unit}" ";" lines "${lines}${line}")
	set(${out} "${lines}" PARENT_SCOPE)
endfunction()

list(LENGTH EXEC_CHECK_TABLE_NAMES count)
exec_checks_wrap("The suite tests how a kernel, C library, emulator, sandbox or tracer \
handles execve in a process with several threads: which thread ID the new image \
runs with, what becomes of the other threads and of the signals, and what a \
tracer is told. Each of its ${count} checks is a program of its own that prints \
an OK or FAIL line and exits 0 or 1, for test farms and CI that read only the \
exit status. exec-checks runs them all, each in a process of its own \
with a time limit, and reports them as KTAP with the kernel selftests' exit \
statuses. The checks:" "" "" description)
foreach(name IN LISTS EXEC_CHECK_TABLE_NAMES)
	# Two spaces begin a line that is shown as it is.
	exec_checks_wrap("${name}: ${EXEC_CHECK_TABLE_${name}_SUMMARY}." " - " "   " item)
	string(APPEND description "\n${item}")
endforeach()
# Ended with a newline, or the Debian generator would take the last line's
# indent away; that generator reads its own variable first, the others
# this one.
string(APPEND description "\n")
set(CPACK_PACKAGE_DESCRIPTION "${description}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}")
