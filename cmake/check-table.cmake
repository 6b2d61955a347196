# SPDX-License-Identifier: MIT
# The reader of the build's table of checks (checks.tsv, which the runner's
# --list=table writes) for the scripts run at build and packaging time: the
# manual page's list of checks and the package description.
#
#   exec_checks_read_table(TABLE)
#
# sets, in the caller's scope, EXEC_CHECK_TABLE_NAMES (the checks, in suite
# order) and for each check NAME
#   EXEC_CHECK_TABLE_<NAME>_THREADS, _NEEDS (ptrace, robust-futexes or -), _FAILING (its
#   failing arguments), _OK_FORM and _SUMMARY.
# A table that is missing or names no check, or a line that is not those
# six tab-separated fields, stops the script, naming the table.

function(exec_checks_read_table table)
	if(NOT EXISTS "${table}")
		message(FATAL_ERROR "no table of checks at ${table}: build the project first "
			"(its target check_table writes it)")
	endif()
	file(READ "${table}" text)
	# The fields hold semicolons (an OK form's "; runs as"), which a CMake
	# list would split on: each is held as a character the table never has.
	string(ASCII 31 unit)
	string(REPLACE ";" "${unit}" text "${text}")
	string(REPLACE "\n" ";" lines "${text}")
	set(names "")
	set(fields "([^\t]*)\t([^\t]*)\t([^\t]*)\t([^\t]*)\t([^\t]*)\t([^\t]*)")
	foreach(line IN LISTS lines)
		if(line STREQUAL "")
			continue()
		endif()
		if(NOT line MATCHES "^${fields}$" OR CMAKE_MATCH_1 STREQUAL "" OR CMAKE_MATCH_6 STREQUAL "")
			string(REPLACE "${unit}" ";" line "${line}")
			message(FATAL_ERROR "${table}: not a line of the table of checks (name, threads, "
				"needs, failing arguments, OK form, summary): ${line}")
		endif()
		set(name "${CMAKE_MATCH_1}")
		list(APPEND names "${name}")
		set(i 2)
		foreach(field THREADS NEEDS FAILING OK_FORM SUMMARY)
			string(REPLACE "${unit}" ";" value "${CMAKE_MATCH_${i}}")
			set(EXEC_CHECK_TABLE_${name}_${field} "${value}" PARENT_SCOPE)
			math(EXPR i "${i} + 1")
		endforeach()
	endforeach()
	if(NOT names)
		message(FATAL_ERROR "${table} names no check")
	endif()
	set(EXEC_CHECK_TABLE_NAMES "${names}" PARENT_SCOPE)
endfunction()
